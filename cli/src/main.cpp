// pdfseal: the command line of the merge library and the seal engine.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "config_command.h"
#include "engine/config_cipher.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file.h"

namespace {

using seal::cli::Context;

// Passwords never come from the command line: a file, the environment, or a no-echo prompt.
std::string ReadPassword(const std::string& passwordFile) {
  // Every trailing CR and LF is stripped, so "pw\r\n" gives "pw"; line breaks inside the text are
  // kept, unlike the pass phrase file, which is cut at its first line break.
  if (!passwordFile.empty()) {
    std::string p = seal::platform::ReadWholeFile(passwordFile);
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    return p;
  }
  // The order is: the file, then PDFSEAL_PASSWORD, then the prompt. When standard input is not a
  // terminal, the result is the empty password and nothing is read from it.
  if (const char* env = std::getenv("PDFSEAL_PASSWORD")) return env;
  if (!seal::platform::IsTerminal(seal::platform::Stream::Input)) return {};
  // The prompt and the newline after it go to stderr, so stdout holds only the command's output.
  // The newline is written because the typed Enter is not echoed.
  std::fputs("Password: ", stderr);
  std::string p = seal::platform::ReadLineNoEcho();
  std::fputs("\n", stderr);
  return p;
}

// Position and size options shared by stamp and sign, in the unit --units names.
struct Placement {
  // When --rect is given it holds the four numbers and the single fields are ignored. A width or
  // height of 0 is passed on unchanged; the option help says it means the size comes from the
  // picture.
  double x = 0, y = 0, width = 0, height = 0;
  std::vector<double> rect;
  std::string units = "pt";
};

// Binds the options into p for one command. --rect takes exactly four comma-separated numbers (for
// example --rect 10,20,110,70), and CLI11 rejects it when combined with any of --x, --y, --width
// or --height. allowOutside is the calling command's own flag.
void AddPlacement(CLI::App* c, Placement& p, bool& allowOutside) {
  auto* x = c->add_option("--x", p.x, "left edge (from the page's origin, in --units)");
  auto* y = c->add_option("--y", p.y, "bottom edge (from the page's origin, in --units)");
  auto* w = c->add_option("--width", p.width, "width (default: from the picture, aspect kept)");
  auto* h = c->add_option("--height", p.height, "height (default: from the picture, aspect kept)");
  c->add_option("--rect", p.rect, "X1,Y1,X2,Y2 instead of --x/--y/--width/--height")
      ->delimiter(',')
      ->expected(4)
      ->excludes(x)
      ->excludes(y)
      ->excludes(w)
      ->excludes(h);
  c->add_option("--units", p.units, "pt (default), mm or in")
      ->check(CLI::IsMember({"pt", "mm", "in"}));
  c->add_flag("--allow-outside", allowOutside, "place the box even outside the page's CropBox");
}

// Points from the chosen unit; a rectangle becomes position and size.
void ApplyPlacement(const Placement& p, double& x, double& y, double& width, double& height) {
  // Points per unit: 1 for pt, 72 for in, and 72/25.4 (about 2.835) for mm, so 10 mm becomes about
  // 28.35 pt.
  const double k = p.units == "mm" ? 72.0 / 25.4 : p.units == "in" ? 72.0 : 1.0;
  // Corners become position and size. For example, 10,20,110,70 in pt gives x=10, y=20, width=100,
  // height=50. Reversed or equal corners throw instead of being swapped.
  if (p.rect.size() == 4) {
    x = p.rect[0] * k;
    y = p.rect[1] * k;
    width = (p.rect[2] - p.rect[0]) * k;
    height = (p.rect[3] - p.rect[1]) * k;
    if (width <= 0 || height <= 0) throw std::invalid_argument("--rect needs X2 > X1 and Y2 > Y1");
    return;
  }
  // Only negative sizes are rejected. Zero sizes pass, and x and y may be negative.
  if (p.width < 0 || p.height < 0) throw std::invalid_argument("sizes must not be negative");
  x = p.x * k;
  y = p.y * k;
  width = p.width * k;
  height = p.height * k;
}

// Any name not matched here, "sha256" included, gives SHA256. The --digest check limits the input
// to the four listed names.
seal::engine::DigestAlgorithm DigestByName(const std::string& name) {
  using seal::engine::DigestAlgorithm;
  if (name == "sha1") return DigestAlgorithm::SHA1;
  if (name == "sha384") return DigestAlgorithm::SHA384;
  if (name == "sha512") return DigestAlgorithm::SHA512;
  return DigestAlgorithm::SHA256;
}

// The filter accepts every subcommand, so all top-level commands are searched, not only parsed
// ones. Returns nullptr when no name matches. Nested names such as "encrypt" are not found.
CLI::App* FindCommand(CLI::App& app, const std::string& name) {
  for (CLI::App* c : app.get_subcommands([](CLI::App*) { return true; }))
    if (c->get_name() == name) return c;
  return nullptr;
}

// The option as typed, without a value glued to it ("--password=x" names "--password").
std::string OptionName(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

int main(int argc, char** argv) {
  seal::platform::IgnoreFileSizeSignal();
  CLI::App app{"pdfseal: electronic seals and signatures for PDF files", "pdfseal"};
  // "/path/file.pdf" is a file on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "pdfseal 0.1.0");
  app.require_subcommand(1);
  app.footer(
      "Positions are in the page's user space: the origin is the lower-left corner of the\n"
      "MediaBox on most pages, x grows to the right and y upwards.\n"
      "Run 'pdfseal help COMMAND' or 'pdfseal COMMAND --help' for a command's options.");
  Context ctx;
  std::string passwordFile;
  std::string commandLinePassword;  // only to refuse it: never used, never printed
  Placement stampAt, signAt;
  std::string digest = "sha256";
  bool sha256 = false;

  // Each helper binds the same ctx field into every command it is added to. This is safe because
  // exactly one command is parsed per run.
  auto addJson = [&](CLI::App* c) { c->add_flag("--json", ctx.json, "print JSON"); };
  auto addOutput = [&](CLI::App* c) {
    c->add_option("-o,--output", ctx.output, "work on a copy written to this file ('-': stdout)");
  };
  auto addForce = [&](CLI::App* c) {
    c->add_flag("--force", ctx.force, "write even where a certification (DocMDP) forbids it");
  };

  // Encrypted files open with the empty user password, or the user or owner password given.
  auto addDocumentPassword = [&](CLI::App* c) {
    c->add_option("--password-file", passwordFile,
                  "file holding the password of an encrypted PDF (user or owner password)");
    // The --password option is hidden from help but still parsed, so a value given this way is
    // refused after parsing with a pointer to --password-file.
    c->add_option("--password", commandLinePassword)->group("");
  };

  auto* info =
      app.add_subcommand("info", "page count, revisions, cross-reference kind, encryption");
  info->add_option("FILE", ctx.file, "PDF file ('-': standard input)")->required();
  addJson(info);
  addDocumentPassword(info);

  auto* hash = app.add_subcommand("hash", "SHA-1 of the signed prefix, as sealing callers sign it");
  hash->add_option("FILE", ctx.file, "PDF file ('-': standard input)")->required();
  addJson(hash);
  addDocumentPassword(hash);

  auto* count = app.add_subcommand("count", "number of PDF signatures and seals");
  count->add_option("FILE", ctx.file, "PDF file ('-': standard input)")->required();
  addJson(count);
  addDocumentPassword(count);

  auto* verify = app.add_subcommand("verify", "check PDF signatures and seal records");
  verify->add_option("FILE", ctx.file, "PDF file ('-': standard input)")->required();
  verify->add_option("N", ctx.number, "1-based signature number (default: all)");
  verify->add_option("--trust", ctx.anchors.files, "trust the certificates of this PEM file");
  verify->add_option("--trust-dir", ctx.anchors.dirs, "trust the certificates of this folder");
  verify->add_flag("--trust-system", ctx.anchors.system, "trust the system's certificates");
  verify->add_flag("--details", ctx.details,
                   "list every change after each signature or seal, and each revision's objects");
  addJson(verify);
  addDocumentPassword(verify);

  auto* list = app.add_subcommand("list", "list signatures and seal records");
  list->add_option("FILE", ctx.file, "PDF file ('-': standard input)")->required();
  addJson(list);
  addDocumentPassword(list);

  auto* merge = app.add_subcommand("merge", "add the seals of a seal description");
  merge->add_option("FILE", ctx.file)->required();
  merge->add_option("DESCRIPTION", ctx.argument, "XML file, or Base64 text")->required();
  addOutput(merge);
  addForce(merge);

  auto* stamp = app.add_subcommand("stamp", "add a seal picture (optionally with a signed record)");
  stamp->add_option("FILE", ctx.file)->required();
  stamp->add_option("--image", ctx.stamp.imagePath, "seal picture (BMP, PNG or JPEG)")->required();
  // Kept so that --pages can exclude an explicit --page.
  auto* stampPage = stamp->add_option("--page", ctx.stamp.page, "1-based page")->default_val(1);
  AddPlacement(stamp, stampAt, ctx.stamp.allowOutside);
  stamp->add_option("--straddle", ctx.stamp.straddle, "spread the picture over N pages");
  // Kept as text here and turned into ctx.stamp.layout after parsing.
  stamp->add_option("--layout", ctx.layout, "straddle pages: all, odd or even")
      ->check(CLI::IsMember({"all", "odd", "even"}))
      ->default_val("all");
  stamp->add_option("--pages", ctx.stamp.pages, "same seal on these pages (1,3,5)")
      ->delimiter(',')
      ->excludes(stampPage);
  stamp->add_option("--id", ctx.stamp.sealId, "seal identifier (field name; must be new)");
  stamp->add_option("--name", ctx.stamp.sealName, "seal name");
  stamp->add_option("--user", ctx.stamp.user, "name of the sealing person");
  stamp->add_option("--signdat", ctx.stamp.signdat, "signature value to carry (Signdat)");
  stamp->add_option("--cert-text", ctx.stamp.cert, "certificate text to carry (Cert)");
  auto* stampCert =
      stamp->add_option("--cert", ctx.stamp.key.certPath, "certificate file that goes with --key");
  auto* stampKey =
      stamp->add_option("--key", ctx.stamp.key.keyPath, "private key: sign the record's prefix");
  // The key and the certificate each require the other, and --p12 excludes both, so a key comes
  // from exactly one of the two forms.
  stampKey->needs(stampCert);
  stampCert->needs(stampKey);
  stamp->add_option("--p12", ctx.stamp.key.p12Path, "PKCS#12 key: sign the record's prefix")
      ->excludes(stampKey)
      ->excludes(stampCert);
  // This binds the same passwordFile as the document password helper; for stamp and sign it
  // supplies the key's password.
  stamp->add_option("--password-file", passwordFile, "password of the key");
  stamp->add_option("--password", commandLinePassword)->group("");
  addOutput(stamp);
  addForce(stamp);

  auto* sign = app.add_subcommand("sign", "add a PDF signature with a seal picture");
  sign->add_option("FILE", ctx.file)->required();
  auto* signKey = sign->add_option("--key", ctx.sign.key.keyPath, "private key (PEM or DER)");
  auto* signCert = sign->add_option("--cert", ctx.sign.key.certPath, "certificate (PEM or DER)");
  signKey->needs(signCert);
  signCert->needs(signKey);
  sign->add_option("--p12", ctx.sign.key.p12Path, "PKCS#12 key and certificate")
      ->excludes(signKey)
      ->excludes(signCert);
  sign->add_option("--password-file", passwordFile, "password of the key");
  sign->add_option("--password", commandLinePassword)->group("");
  sign->add_option("--image", ctx.sign.imagePath, "seal picture (BMP, PNG or JPEG)");
  sign->add_option("--page", ctx.sign.page, "1-based page")->default_val(1);
  AddPlacement(sign, signAt, ctx.sign.allowOutside);
  sign->add_option("--signer", ctx.sign.signer, "signer name");
  sign->add_option("--reason", ctx.sign.reason, "reason");
  sign->add_option("--location", ctx.sign.location, "location");
  sign->add_option("--field", ctx.sign.fieldName,
                   "field name: new, or an empty signature field to fill");
  sign->add_flag("--certify", ctx.sign.certify, "certification (DocMDP) signature");
  auto* rsaSha1 =
      sign->add_flag("--rsa-sha1", ctx.sign.rsaSha1, "adbe.x509.rsa_sha1 instead of PKCS#7");
  auto* digestOption =
      sign->add_option("--digest", digest, "sha1, sha256 (default), sha384, sha512")
          ->check(CLI::IsMember({"sha1", "sha256", "sha384", "sha512"}));
  // The --sha256 flag cannot be combined with --rsa-sha1 or with --digest, so the two digest
  // options never disagree.
  sign->add_flag("--sha256", sha256, "same as --digest sha256")
      ->excludes(rsaSha1)
      ->excludes(digestOption);
  sign->add_flag("--pades", ctx.sign.pades,
                 "ETSI.CAdES.detached with signing-certificate-v2 (PAdES B-B)")
      ->excludes(rsaSha1);
  addOutput(sign);
  addForce(sign);

  auto* byName = app.add_subcommand("merge-by-name", "add the named seal of a seal library");
  byName->add_option("FILE", ctx.file)->required();
  byName->add_option("NAME", ctx.name)->required();
  byName->add_option("LIBRARY", ctx.argument, "XML file, or Base64 text")->required();
  addOutput(byName);
  addForce(byName);

  auto* append = app.add_subcommand("append", "append a prepared incremental update (Base64)");
  append->add_option("FILE", ctx.file)->required();
  append->add_option("UPDATE", ctx.argument, "file holding the Base64 text")->required();
  addOutput(append);
  addForce(append);

  auto* copy = app.add_subcommand("copy-seals", "carry the seals of SOURCE over to TARGET");
  copy->add_option("TARGET", ctx.file)->required();
  copy->add_option("SOURCE", ctx.source)->required();
  addOutput(copy);
  addForce(copy);

  seal::cli::ConfigOptions configOptions;
  std::string commandLinePassphrase;  // only to refuse it, like --password
  auto* config = app.add_subcommand("config", "encrypt or decrypt the workbench's PdfSealExt.cfg");
  config->require_subcommand(1);
  auto* configEncrypt = config->add_subcommand("encrypt", "seal an ini file into PdfSealExt.cfg");
  auto* configDecrypt = config->add_subcommand("decrypt", "read PdfSealExt.cfg back into ini text");
  // Both config subcommands bind the same configOptions fields; only the one that was parsed is
  // used.
  for (CLI::App* c : {configEncrypt, configDecrypt}) {
    c->add_option("INPUT", configOptions.input, "file to read")->required();
    c->add_option("-o,--output", configOptions.output, "file to write")->required();
    c->add_option("--passphrase-file", configOptions.passphraseFile,
                  "file whose first line is the pass phrase");
    c->add_option("--passphrase", commandLinePassphrase)->group("");
  }
  // The range is checked only when --iterations is given, so the default 0 reaches RunConfig,
  // which replaces it with the cipher's default.
  configEncrypt
      ->add_option("--iterations", configOptions.iterations,
                   "PBKDF2 iterations (default " +
                       std::to_string(seal::engine::kConfigDefaultIterations) + ")")
      ->check(CLI::Range(seal::engine::kConfigMinIterations, seal::engine::kConfigMaxIterations));

  // pdfseal alone, pdfseal help [COMMAND], and commands we do not know.
  if (argc < 2) {
    // A bare pdfseal is an error: help goes to stderr with exit code 2, while "pdfseal help"
    // prints to stdout and returns 0.
    std::fputs(app.help().c_str(), stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "help") {
    if (argc == 2) {
      std::fputs(app.help().c_str(), stdout);
      return 0;
    }
    // Only argv[2] is looked up; any later words are ignored.
    CLI::App* sub = FindCommand(app, argv[2]);
    if (!sub) {
      std::fprintf(stderr, "pdfseal: unknown command '%s'\n", argv[2]);
      return 2;
    }
    std::fputs(sub->help("pdfseal").c_str(), stdout);
    return 0;
  }
  // Arguments starting with '-' (such as --help or --version) go to the parser. An unknown command
  // is rejected here so the message names it.
  if (first[0] != '-' && !FindCommand(app, first)) {
    std::fprintf(stderr, "pdfseal: unknown command '%s'\nRun 'pdfseal --help' for the commands.\n",
                 first.c_str());
    return 2;
  }

  std::vector<std::string> args;
  try {
    // Failure to obtain the arguments from the platform layer is reported as exit code 2.
    args = seal::platform::CommandLineArguments(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfseal: %s\n", e.what());
    return 2;
  }
  // argp points into the strings owned by args, so args must stay alive and unchanged through
  // parse.
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  try {
    app.parse(static_cast<int>(argp.size()), argp.data());
  } catch (const CLI::ParseError& e) {
    // For --help and --version, app.exit prints the text and returns their exit code, 0.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // Leftover arguments are never echoed, because one could be a secret meant for a mistyped
    // option. The loop reports only the name of the first dash argument that the command does not
    // define, for example "--pasword" from "--pasword=x". A lone "-" (standard input) is skipped,
    // and "--" ends the scan.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
      // Named without any value that follows: a mistyped option may have been given a secret.
      CLI::App* cmd = FindCommand(app, first);
      for (int i = 2; cmd && i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') continue;
        if (arg == "--") break;
        const std::string name = OptionName(arg);
        if (!cmd->get_option_no_throw(name) && name != "-h" && name != "--help") {
          std::fprintf(stderr, "pdfseal: unknown option '%s'\nRun 'pdfseal help %s'.\n",
                       name.c_str(), first.c_str());
          return 2;
        }
      }
      std::fputs("pdfseal: unexpected arguments (not shown)\n", stderr);
      return 2;
    }
    // Other parse errors, such as a missing required argument, show CLI11's own message.
    std::fprintf(stderr, "pdfseal: %s\nRun 'pdfseal help %s' for its options.\n", e.what(),
                 first.c_str());
    return 2;
  }

  // Both refusals come before any file is read or written.
  if (!commandLinePassphrase.empty()) {
    std::fputs("pdfseal: pass phrases are not taken on the command line; use --passphrase-file\n",
               stderr);
    return 2;
  }
  if (!commandLinePassword.empty()) {
    std::fputs(
        "pdfseal: passwords are not taken on the command line; use --password-file, "
        "PDFSEAL_PASSWORD or the prompt\n",
        stderr);
    return 2;
  }
  try {
    // require_subcommand(1) guarantees exactly one parsed top-level command, so front() is it.
    CLI::App* cmd = app.get_subcommands().front();
    if (cmd == config) {
      // Checked here, after the refusal of a pass phrase typed on the command line.
      if (configOptions.passphraseFile.empty()) {
        std::fputs("pdfseal: config needs --passphrase-file\n", stderr);
        return 2;
      }
      // config requires one of its two subcommands, so anything that is not encrypt is decrypt.
      configOptions.encrypt = configEncrypt->parsed();
      return seal::cli::RunConfig(configOptions);
    }
    // The layout maps all to 0, odd to 1 and even to 2.
    ctx.stamp.layout = ctx.layout == "odd" ? 1 : ctx.layout == "even" ? 2 : 0;
    if (cmd == stamp)
      ApplyPlacement(stampAt, ctx.stamp.x, ctx.stamp.y, ctx.stamp.width, ctx.stamp.height);
    if (cmd == sign)
      ApplyPlacement(signAt, ctx.sign.x, ctx.sign.y, ctx.sign.width, ctx.sign.height);
    // adbe.x509.rsa_sha1 is SHA-1 by definition; only an explicit other digest conflicts.
    if (ctx.sign.rsaSha1 && digestOption->count() == 0) digest = "sha1";
    // The --sha256 flag wins over the digest name. For example, --rsa-sha1 alone gives SHA1, while
    // --rsa-sha1 with --digest sha256 passes SHA256 on.
    ctx.sign.digest = DigestByName(sha256 ? "sha256" : digest);
    // The one --force flag is copied into both option sets read by RunCommand.
    ctx.stamp.force = ctx.sign.force = ctx.force;
    // For reading commands, a password from a file or the environment is read now. Otherwise, on a
    // terminal, only a callback is stored, so the prompt appears later and only if needed. Without
    // a terminal, neither is set.
    if (cmd == info || cmd == hash || cmd == count || cmd == list || cmd == verify) {
      if (!passwordFile.empty() || std::getenv("PDFSEAL_PASSWORD")) {
        ctx.documentPassword = ReadPassword(passwordFile);
      } else if (seal::platform::IsTerminal(seal::platform::Stream::Input)) {
        ctx.askPassword = [] { return ReadPassword({}); };
      }
    }
    // The key password is read whenever either key set is not empty, so on a terminal with no file
    // or environment value this prompts. The same text goes to both sets.
    if (!ctx.stamp.key.Empty() || !ctx.sign.key.Empty()) {
      std::string pw = ReadPassword(passwordFile);
      ctx.stamp.key.password = pw;
      ctx.sign.key.password = pw;
    }
    return seal::cli::RunCommand(cmd->get_name(), ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfseal: %s\n", e.what());
    return 2;
  }
}
