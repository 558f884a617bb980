// pdfseal as scripts see it: exit codes, key output lines, JSON, copies and untouched files on
// failure, passwords kept out of every output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <sstream>

#include "cli_helpers.h"
#include "engine/crypto.h"
#include "engine/pdf_objects.h"
#include "platform/file.h"

namespace seal::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class PdfsealCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    plain = dir.File("plain.pdf");
    WriteFile(plain, ReadFile(kSample));
    signedPdf = dir.File("signed.pdf");
    WriteFile(signedPdf, ReadFile(kSample));
    p12 = dir.File("key.p12");
    WriteTestPkcs12(p12, "s3cret-Pa55", 0);
    passwordFile = dir.File("password.txt");
    WriteFile(passwordFile, "s3cret-Pa55\n");
    RunResult r = Pdfseal({"sign", signedPdf, "--p12", p12, "--password-file", passwordFile,
                           "--image", kSealBmp, "--x", "300", "--y", "300"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  TempDir dir;
  std::string plain, signedPdf, p12, passwordFile;
};

// Exit code 0 means success, 1 means a negative answer ("no signatures and no seals", "nothing to
// add"), and 2 means an error. An error prints a diagnostic starting with "pdfseal: " on standard
// error. Matching is by substring, so an empty expected out or err always matches.
TEST_F(PdfsealCommands, ExitCodesAndKeyLines) {
  const std::string missing = dir.File("missing.pdf");
  const std::string garbage = dir.File("garbage.pdf");
  WriteFile(garbage, "this is not a PDF\n");
  // Special files are refused at once instead of hanging the command.
#ifdef _WIN32
  const std::string fifo = "NUL";
#else
  // On POSIX a named pipe stands in for a special file. Opening it for reading would block until a
  // writer appears, so a command that does not refuse it first would hang the test.
  const std::string fifo = dir.File("fifo.pdf");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
#endif
  // The expected hash is computed in-process over the whole file size. The braces close the file
  // before any command runs.
  std::string sha1;
  {
    auto file = platform::File::Open(plain, platform::OpenMode::ReadOnly);
    sha1 =
        engine::HexUpper(engine::HashFilePrefix(file, file.Size(), engine::DigestAlgorithm::SHA1));
  }

  // Each case names the argument list, the exit code, and one substring that is required on
  // standard output and one on standard error.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // a line (or part) expected on standard output
    std::string err;  // expected on standard error
  };
  // Several cases share an argument list so that each key line is checked on its own. The hash
  // line is the upper-case hex digest, two spaces, then the byte count. For the 966-byte sample
  // that is sha1 + "  966 bytes".
  const std::vector<Case> cases = {
      {{"--version"}, 0, "pdfseal ", ""},
      {{"--help"}, 0, "verify", ""},
      {{"info", plain}, 0, "Cross-reference: stream\n", ""},
      {{"info", plain}, 0, "Pages: 2\n", ""},
      {{"info", plain}, 0, "Encrypted: no\n", ""},
      {{"info", signedPdf}, 0, "Revisions: 2\n", ""},
      {{"hash", plain}, 0, sha1 + "  966 bytes\n", ""},
      {{"count", signedPdf}, 0, "Signatures: 1\n", ""},
      {{"list", plain}, 1, "no signatures and no seals\n", ""},
      {{"list", signedPdf}, 0, "Field: Signature1\n", ""},
      {{"verify", plain}, 1, "no signatures and no seals\n", ""},
      {{"verify", signedPdf}, 0, "Valid: yes\n", ""},
      {{"verify", signedPdf}, 0, "Covers: the whole file\n", ""},
      {{"verify", signedPdf, "1"}, 0, "Signature 1\n", ""},
      {{"verify", signedPdf, "2"},
       2,
       "",
       "pdfseal: " + signedPdf + ": there is no signature 2 (the file has 1)\n"},
      {{"verify", signedPdf, "-1"}, 2, "", "pdfseal: "},
      {{"stamp", plain, "--image", kSealBmp, "--straddle", "5"}, 1, "nothing to add\n", ""},
      {{"info", fifo}, 2, "", "not a regular file"},
      {{"count", fifo}, 2, "", "not a regular file"},
      {{"verify", fifo}, 2, "", "not a regular file"},
      {{"list", fifo}, 2, "", "not a regular file"},
      {{"info", missing}, 2, "", "pdfseal: Cannot open file"},
      {{"verify", garbage}, 2, "", "pdfseal: "},
      {{"hash", garbage}, 2, "", "pdfseal: "},
      {{"frobnicate", plain}, 2, "", "pdfseal: "},
      {{"info"}, 2, "", "pdfseal: "},
      {{"stamp", plain, "--image", kSealBmp, "--layout", "diagonal"}, 2, "", "pdfseal: "},
      {{"merge", plain, "%%% not a description %%%"}, 2, "", "pdfseal: "},
      {{"stamp", plain, "--image", dir.File("none.bmp")}, 2, "", "pdfseal: Cannot open file"},
  };
  // SCOPED_TRACE prints the failing argument list, because cases repeat the same command.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Pdfseal(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Only standard output goes through Unaligned. The expected lines carry single spaces, while
    // raw output can be padded, as the "Seals:      1" check in StampReportsWhatItAdded shows.
    EXPECT_THAT(Unaligned(r.out), HasSubstr(c.out));
    EXPECT_THAT(r.err, HasSubstr(c.err));
    // Diagnostics go to standard error, never to standard output.
    if (c.exitCode != 0) {
      EXPECT_THAT(r.out, Not(HasSubstr("pdfseal: ")));
    }
  }
  // None of the cases may write to plain, including the stamp case that ends in "nothing to add".
  EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
}

// The unsigned seal "Round" gives signedPdf one signature, one seal and three revisions. The
// signature now covers only revision 2, so coversWholeFile is False. The seal's verdict is "no
// signature value", and overall validity is False.
TEST_F(PdfsealCommands, JsonOutputParses) {
  ASSERT_EQ(Pdfseal({"stamp", signedPdf, "--image", kSealBmp, "--id", "Round"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string expression, expected;
  };
  const std::vector<Case> cases = {
      {{"info", "--json", plain},
       "d['pages'], d['revisions'], d['xref'], d['encrypted']",
       "2 1 stream False"},
      {{"hash", "--json", plain}, "len(d['sha1']), d['length']", "40 966"},
      {{"count", "--json", signedPdf}, "d['signatures'], d['seals']", "1 1"},
      {{"list", "--json", signedPdf},
       "d['signatures'][0]['field'], d['seals'][0]['sealID']",
       "Signature1 Round"},
      {{"verify", "--json", signedPdf},
       "d['signatures'][0]['valid'], d['signatures'][0]['coversWholeFile'], "
       "d['signatures'][0]['revision'], len(d['revisions']), d['seals'][0]['verdict'], d['valid']",
       "True False 2 3 no signature value False"},
      // Nothing to vouch for is a negative answer in JSON as in the exit code.
      {{"verify", "--json", plain}, "d['signatures'], d['seals'], d['valid']", "[] [] False"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r = Pdfseal(c.args);
    // JsonQuery evaluates the Python expression with the parsed output bound to d. A tuple comes
    // back as its parts joined by spaces. An empty string is taken to mean python3 is missing; the
    // first case then skips the whole test.
    const std::string value = JsonQuery(r.out, c.expression);
    if (value.empty()) GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(value, c.expected) << r.out;
    if (c.args[0] == "verify") {
      // For verify, d['valid'] must agree with the exit code. On plain, exit 1 pairs with False.
      EXPECT_EQ(JsonQuery(r.out, "d['valid']"), r.exitCode == 0 ? "True" : "False");
    }
  }
}

// Every case writes to the same stamped.pdf through -o, replacing the previous case's output. Only
// the output of the current case is checked.
TEST_F(PdfsealCommands, StampReportsWhatItAdded) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  };
  // Without --width and --height the rectangle is 58 units square: x 100 and y 120 give [100 120
  // 158 178]. With an explicit 80 by 40 box at 10,10 it becomes [10 10 90 50]. Without --id the
  // first seal is named Signature1.
  const std::vector<Case> cases = {
      {{"--x", "100", "--y", "120"},
       {"added unit seal Signature1 on page 1 at [100 120 158 178]\n"}},
      {{"--page", "2", "--x", "10", "--y", "10", "--width", "80", "--height", "40", "--id", "Big"},
       {"added unit seal Big on page 2 at [10 10 90 50]\n"}},
      {{"--pages", "1,2", "--id", "Both"},
       {"added seal on several pages Both on page 1",
        "added seal on several pages Both on page 2"}},
      {{"--straddle", "2", "--id", "Edge"},
       {"added straddle seal Edge on page 1", "added straddle seal Edge on page 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    const std::string out = dir.File("stamped.pdf");
    std::vector<std::string> args = {"stamp", plain, "--image", kSealBmp, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = Pdfseal(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& line : c.lines) EXPECT_THAT(r.out, HasSubstr(line));
    EXPECT_THAT(r.out, HasSubstr(" bytes appended\n"));
    // -o works on a copy: the input stays as it was and the copy grew from it.
    EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
    const std::string written = ReadFile(out);
    // The copy must start with the sample's exact bytes, so stamping only appends to the file.
    EXPECT_EQ(written.substr(0, ReadFile(kSample).size()), ReadFile(kSample));
    // The count output is not passed through Unaligned, so the padded label is matched as printed.
    EXPECT_THAT(Pdfseal({"count", out}).out, HasSubstr("Seals:      1\n"));
    // qpdf's structural check runs only where qpdf is installed.
    if (HaveTool("qpdf")) {
      RunResult q = test::Run({"qpdf", "--check", out});
      EXPECT_EQ(q.exitCode, 0) << q.out << q.err;
    }
  }
  // Seals of separate calls get names of their own and count separately.
  ASSERT_EQ(Pdfseal({"stamp", plain, "--image", kSealBmp}).exitCode, 0);
  RunResult second = Pdfseal({"stamp", plain, "--image", kSealBmp});
  EXPECT_THAT(second.out, HasSubstr("added unit seal Signature2 "));
  EXPECT_THAT(Pdfseal({"count", plain}).out, HasSubstr("Seals:      2\n"));
}

TEST_F(PdfsealCommands, FailedCommandsLeaveEveryFileAsItWas) {
  const std::string existing = dir.File("existing.pdf");
  WriteFile(existing, "previous contents");
  const std::string badXml = dir.File("bad.xml");
  WriteFile(badXml, "<Seals><Seal pn=\"1\"");
  // The sample has two pages, so page 9 and page 3 are out of range. bad.xml is an unterminated
  // tag, and when it is given as a password file the signing password is wrong. Every case must
  // end with exit 2.
  const std::vector<std::vector<std::string>> cases = {
      {"stamp", plain, "--image", kSealBmp, "--page", "9"},
      {"stamp", plain, "--image", kSealBmp, "--page", "9", "-o", existing},
      {"stamp", plain, "--image", kSealBmp, "--page", "9", "-o", dir.File("new.pdf")},
      {"merge", plain, badXml},
      {"merge", plain, badXml, "-o", existing},
      {"sign", plain, "--p12", p12, "--image", kSealBmp, "--page", "3", "--password-file",
       passwordFile},
      {"sign", plain, "--p12", p12, "--image", kSealBmp, "--password-file", badXml, "-o", existing},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    RunResult r = Pdfseal(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr("pdfseal: "));
    EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
    EXPECT_EQ(ReadFile(existing), "previous contents");
    // A failed run with -o to a new path must not create that path, not even as an empty file.
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.pdf")));
  }
  // Nothing but the files the test wrote is left in the folder (no stray temporary copies).
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  // The six files are plain.pdf, signed.pdf, key.p12 and password.txt from SetUp, plus
  // existing.pdf and bad.xml. Any temporary file left by a failed run would raise the count.
  EXPECT_EQ(files, 6u);
}

// POSIX permission bits and the umask.
#ifndef _WIN32
TEST_F(PdfsealCommands, OutputCopyKeepsPermissionsAndLeavesNothingBehind) {
  const std::string existing = dir.File("existing.pdf");
  WriteFile(existing, "previous contents");
  // An existing target with mode 0600 must keep 0600 after it is overwritten through -o.
  ASSERT_EQ(chmod(existing.c_str(), 0600), 0);
  const std::string fresh = dir.File("fresh.pdf");
  // With umask 022 a newly created output gets 0666 & ~022 = 0644. The old mask is restored before
  // the ASSERTs, so an early return does not leak the changed umask into other tests.
  const mode_t mask = umask(022);
  RunResult a = Pdfseal({"stamp", plain, "--image", kSealBmp, "-o", existing});
  RunResult b = Pdfseal({"stamp", plain, "--image", kSealBmp, "-o", fresh});
  umask(mask);
  ASSERT_EQ(a.exitCode, 0) << a.err;
  ASSERT_EQ(b.exitCode, 0) << b.err;
  struct stat st {};
  ASSERT_EQ(stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
  EXPECT_EQ(ReadFile(fresh).compare(0, ReadFile(kSample).size(), ReadFile(kSample)), 0);
  for (auto& e : std::filesystem::directory_iterator(dir.Path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}
#endif

// A file-size limit a little above the document's size: the write fails instead of the
// process being killed half-way, and the document stays as it was.
TEST_F(PdfsealCommands, FileSizeLimitIsAFailedWrite) {
  if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit is missing";
  // The 966-byte sample gives "--fsize=1266", which leaves room for less than what stamp or sign
  // append. By default, going past RLIMIT_FSIZE raises SIGXFSZ, which kills the process. Expecting
  // exit 2 and a diagnostic therefore requires the write to fail as an ordinary error.
  const std::string limit = "--fsize=" + std::to_string(ReadFile(kSample).size() + 300);
  const std::vector<std::vector<std::string>> cases = {
      {"stamp", plain, "--image", kSealBmp},
      {"sign", plain, "--p12", p12, "--image", kSealBmp, "--password-file", passwordFile},
  };
  // args is taken by value, so the prlimit prefix is added to a copy and not to cases.
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), {"prlimit", limit, SEAL_PDFSEAL});
    RunResult r = test::Run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_THAT(r.err, HasSubstr("pdfseal: "));
    EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
  }
}

// Password sources here are a file, PDFSEAL_PASSWORD, and options on the command line. The
// misspelled "--pasword=" case requires the refusal of an unknown option not to echo its value.
TEST_F(PdfsealCommands, PasswordsNeverReachOutputOrCommandLine) {
  // The signer is the certificate's subject.
  RunResult v = Pdfseal({"verify", signedPdf});
  // The signer shown is the certificate's subject, not a name given on the command line.
  EXPECT_THAT(Unaligned(v.out), HasSubstr("Signer: Seal Test Signer 0\n"));

  const std::string wrong = dir.File("wrong.txt");
  WriteFile(wrong, "Wr0ng-Secret-77\n");
  struct Case {
    std::vector<std::string> args;
    std::string env;  // PDFSEAL_PASSWORD when not empty
    int exitCode;
  };
  const std::vector<Case> cases = {
      {{"sign", plain, "--p12", p12, "--image", kSealBmp, "--password-file", wrong}, "", 2},
      {{"sign", plain, "--p12", p12, "--image", kSealBmp}, "Wr0ng-Secret-77", 2},
      {{"sign", plain, "--p12", p12, "--password", "Wr0ng-Secret-77"}, "", 2},
      {{"stamp", plain, "--image", kSealBmp, "--p12", p12, "--pasword=Wr0ng-Secret-77"}, "", 2},
      {{"stamp", plain, "--image", kSealBmp, "--p12", p12, "-o", dir.File("env.pdf")},
       "s3cret-Pa55",
       0},
      {{"sign", plain, "--p12", p12, "--image", kSealBmp, "--signer", "Named Signer", "-o",
        dir.File("named.pdf")},
       "s3cret-Pa55",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    RunResult r;
    if (c.env.empty()) {
      r = Pdfseal(c.args);
    } else {
      // The ScopedEnv lives only inside this block, so the variable is gone before the next case
      // runs.
      ScopedEnv env("PDFSEAL_PASSWORD", c.env);
      r = Pdfseal(c.args);
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Both the wrong password and the correct one are searched for in every case, including the
    // successful ones.
    for (const char* secret : {"s3cret-Pa55", "Wr0ng-Secret-77"}) {
      EXPECT_THAT(r.out, Not(HasSubstr(secret)));
      EXPECT_THAT(r.err, Not(HasSubstr(secret)));
    }
  }
  EXPECT_EQ(ReadFile(plain), ReadFile(kSample));
  // A name given with --signer is shown only as what the file claims.
  const std::string named = Pdfseal({"verify", dir.File("named.pdf")}).out;
  EXPECT_THAT(Unaligned(named), HasSubstr("Signer: Seal Test Signer 0\n"));
  EXPECT_THAT(Unaligned(named),
              HasSubstr("Claimed name: Named Signer (as claimed, not certified)\n"));
  // The pdfsig cross-check of the signature made in SetUp runs only when pdfsig is installed.
  if (HaveTool("pdfsig")) {
    RunResult p = test::Run({"pdfsig", signedPdf});
    EXPECT_THAT(p.out, HasSubstr("Signature Validation: Signature is Valid."));
  }
}

// The rows of every certificate block ("Signer:" to "Now:") in a text output, without the
// signing-time row only signatures have.
std::vector<std::string> CertificateBlocks(const std::string& text) {
  // A line starting "  Signer: " opens a block and a line starting "  Now: " closes it, keeping
  // both. "  At signing: " lines inside are dropped. Lines outside a block, and a block that is
  // never closed, are discarded.
  std::vector<std::string> blocks;
  std::string block;
  bool in = false;
  std::istringstream lines(Unaligned(text));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  Signer: ", 0) == 0) in = true;
    if (in && line.rfind("  At signing: ", 0) != 0) block += line + "\n";
    if (in && line.rfind("  Now: ", 0) == 0) {
      blocks.push_back(block);
      block.clear();
      in = false;
    }
  }
  return blocks;
}

TEST_F(PdfsealCommands, CertificatesShownOneWayEverywhere) {
  // The same key signs the PDF signature and the seal record.
  ScopedEnv env("PDFSEAL_PASSWORD", "s3cret-Pa55");
  // The seal is signed with the same key as signedPdf's signature. It gets its password from the
  // ScopedEnv above.
  ASSERT_EQ(Pdfseal({"stamp", signedPdf, "--image", kSealBmp, "--p12", p12}).exitCode, 0);
  std::vector<std::string> blocks;
  for (const char* command : {"list", "verify"}) {
    RunResult r = Pdfseal({command, signedPdf});
    for (const std::string& b : CertificateBlocks(r.out)) blocks.push_back(b);
  }
  // list and verify each print two blocks, one for the signature and one for the seal, giving 4 in
  // all. All of them must be identical.
  ASSERT_EQ(blocks.size(), 4u);
  for (const std::string& b : blocks) EXPECT_EQ(b, blocks[0]);
  EXPECT_THAT(blocks[0], HasSubstr("  Signer: Seal Test Signer 0\n  Subject: CN=Seal Test Signer "
                                   "0\n  Issuer: "));
  // openssl reads the same serial number from the certificate.
  if (HaveTool("openssl")) {
    const std::string der = dir.File("cert.der");
    WriteFile(der, TestSigner(0).certificateDer);
    RunResult o = test::Run({"openssl", "x509", "-inform", "DER", "-in", der, "-noout", "-serial"});
    // openssl prints "serial=" followed by hex and a newline. substr(7) keeps the hex with its
    // newline, so the Serial row must end right there.
    ASSERT_EQ(o.out.rfind("serial=", 0), 0u) << o.out;
    EXPECT_THAT(blocks[0], HasSubstr("  Serial: " + o.out.substr(7)));
  }
  // JSON carries the same certificate object in both records of both commands.
  for (const char* command : {"list", "verify"}) {
    // A missing python3 ends this loop without skipping, so the text checks above still count.
    if (!HaveTool("python3")) break;
    RunResult j = Pdfseal({command, "--json", signedPdf});
    // Both records' certificate objects, with atSigningTime removed, must equal the seal's. The
    // count is therefore 2.
    EXPECT_EQ(JsonQuery(j.out,
                        "[{k: v for k, v in r['certificate'].items() if k != 'atSigningTime'} "
                        "for r in d['signatures'] + d['seals']].count("
                        "{k: v for k, v in d['seals'][0]['certificate'].items() "
                        "if k != 'atSigningTime'}), d['signatures'][0]['signer']"),
              "2 Seal Test Signer 0")
        << j.out;
  }
}

// Long work draws a bar on standard error when it is a terminal, wiped before the result;
// scripts reading pipes get the result alone.
TEST_F(PdfsealCommands, ProgressOnlyOnATerminal) {
  // sign without -o signs plain in place, and stamp writes copy.pdf. Both run once per loop below,
  // and each must still exit 0 the second time.
  const std::vector<std::vector<std::string>> commands = {
      {"hash", signedPdf},
      {"verify", signedPdf},
      {"stamp", signedPdf, "--image", kSealBmp, "-o", dir.File("copy.pdf")},
      {"sign", plain, "--p12", p12, "--password-file", passwordFile},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    RunResult r = Pdfseal(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Through a pipe, standard error stays completely empty: no bar and no wiping codes.
    EXPECT_EQ(r.err, "");
  }
  if (!HaveTool("script")) GTEST_SKIP() << "script is not installed";
  // This captures the pipe output of hash, which must reappear after the bar is wiped on the
  // terminal.
  const std::string hashLine = Pdfseal({"hash", signedPdf}).out;
  const char* labels[] = {"hashing", "verifying", "copying", "signing"};
  for (size_t i = 0; i < commands.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    std::string line = SEAL_PDFSEAL;
    // Each argument is single-quoted, because script hands the line to a shell.
    for (const std::string& a : commands[i]) line.append(" '").append(a).append("'");
    // script gives the command a terminal and passes on what it shows.
    RunResult t = test::Run({"script", "-qec", line, "/dev/null"});
    EXPECT_EQ(t.exitCode, 0) << t.out;
    // The bar is "\rhashing [" followed by 30 '#' and "] 100%". A carriage return and ESC [K,
    // which erases the line, wipe it before the result.
    const std::string bar = std::string(1, '\r').append(labels[i]).append(
        " [" + std::string(30, '#') + "] 100%\r\033[K");
    EXPECT_THAT(t.out, HasSubstr(bar)) << t.out;
    if (i == 0) {
      // On the terminal the result line ends in "\r\n" where the pipe gave "\n". Its trailing
      // newline is cut before matching.
      EXPECT_THAT(t.out, HasSubstr("\033[K" + hashLine.substr(0, hashLine.size() - 1) + "\r\n"));
    }
  }
}

}  // namespace
}  // namespace seal::test
