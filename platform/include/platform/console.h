#pragma once
// The process and its console, as the command line needs them.
#include <string>
#include <vector>

namespace seal::platform {

enum class Stream { Input, Output, Error };

// True when the stream is an interactive console or terminal rather than a file or pipe.
bool IsTerminal(Stream stream);

// Makes a standard stream carry bytes unchanged, for file data read from standard input or
// written to standard output (Windows would otherwise turn line ends into CR LF and stop at ^Z).
void SetBinary(Stream stream);

// One line from standard input with echo turned off while it is typed (for pass phrases).
// Returns the line without its end.
std::string ReadLineNoEcho();

int ProcessId();

// The program's arguments as bytes in the system code page. On Windows they come from the wide
// command line, so a file name typed in any script arrives intact; an argument the code page
// cannot represent throws std::runtime_error rather than naming another file.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace seal::platform
