// pdfseal: the command line of the merge library and the seal engine.
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace {

using seal::cli::Context;

// Passwords never come from the command line: a file, the environment, or a no-echo prompt.
std::string ReadPassword(const std::string& passwordFile) {
  if (!passwordFile.empty()) {
    std::string p = seal::platform::ReadWholeFile(passwordFile);
    while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
    return p;
  }
  if (const char* env = std::getenv("PDFSEAL_PASSWORD")) return env;
  if (!isatty(0)) return {};
  std::fputs("Password: ", stderr);
  termios old{};
  tcgetattr(0, &old);
  termios quiet = old;
  quiet.c_lflag &= ~tcflag_t(ECHO);
  tcsetattr(0, TCSANOW, &quiet);
  std::string p;
  std::getline(std::cin, p);
  tcsetattr(0, TCSANOW, &old);
  std::fputs("\n", stderr);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  seal::platform::IgnoreFileSizeSignal();
  CLI::App app{"pdfseal: electronic seals and signatures for PDF files"};
  app.set_version_flag("--version", "pdfseal 0.1.0");
  app.require_subcommand(1);
  Context ctx;
  std::string passwordFile;
  std::string commandLinePassword;  // only to refuse it: never used, never printed

  auto addJson = [&](CLI::App* c) { c->add_flag("--json", ctx.json, "print JSON"); };
  auto addOutput = [&](CLI::App* c) {
    c->add_option("-o,--output", ctx.output, "work on a copy written to this file");
  };

  auto* info =
      app.add_subcommand("info", "page count, revisions, cross-reference kind, encryption");
  info->add_option("FILE", ctx.file)->required();
  addJson(info);

  auto* hash = app.add_subcommand("hash", "SHA-1 of the signed prefix, as sealing callers sign it");
  hash->add_option("FILE", ctx.file)->required();
  addJson(hash);

  auto* count = app.add_subcommand("count", "number of PDF signatures and seals");
  count->add_option("FILE", ctx.file)->required();
  addJson(count);

  auto* verify = app.add_subcommand("verify", "check PDF signatures and seal records");
  verify->add_option("FILE", ctx.file)->required();
  verify->add_option("N", ctx.number, "1-based signature number (default: all)");
  verify->add_option("--trust", ctx.anchors.files, "trust the certificates of this PEM file");
  verify->add_option("--trust-dir", ctx.anchors.dirs, "trust the certificates of this folder");
  verify->add_flag("--trust-system", ctx.anchors.system, "trust the system's certificates");
  addJson(verify);

  auto* list = app.add_subcommand("list", "list signatures and seal records");
  list->add_option("FILE", ctx.file)->required();
  addJson(list);

  auto* merge = app.add_subcommand("merge", "add the seals of a seal description");
  merge->add_option("FILE", ctx.file)->required();
  merge->add_option("DESCRIPTION", ctx.argument, "XML file, or Base64 text")->required();
  addOutput(merge);

  auto* stamp = app.add_subcommand("stamp", "add a seal picture (optionally with a signed record)");
  stamp->add_option("FILE", ctx.file)->required();
  stamp->add_option("--image", ctx.stamp.imagePath, "seal picture (Windows bitmap)")->required();
  stamp->add_option("--page", ctx.stamp.page, "1-based page")->default_val(1);
  stamp->add_option("--x", ctx.stamp.x, "left edge in points")->default_val(0);
  stamp->add_option("--y", ctx.stamp.y, "bottom edge in points")->default_val(0);
  stamp->add_option("--width", ctx.stamp.width, "width in points (default: picture size)");
  stamp->add_option("--height", ctx.stamp.height, "height in points (default: picture size)");
  stamp->add_option("--straddle", ctx.stamp.straddle, "spread the picture over N pages");
  stamp->add_option("--layout", ctx.layout, "straddle pages: all, odd or even")
      ->check(CLI::IsMember({"all", "odd", "even"}))
      ->default_val("all");
  stamp->add_option("--pages", ctx.stamp.pages, "same seal on these pages (1,3,5)")->delimiter(',');
  stamp->add_option("--id", ctx.stamp.sealId, "seal identifier (field name)");
  stamp->add_option("--name", ctx.stamp.sealName, "seal name");
  stamp->add_option("--user", ctx.stamp.user, "name of the sealing person");
  stamp->add_option("--signdat", ctx.stamp.signdat, "signature value to carry (Signdat)");
  stamp->add_option("--cert-text", ctx.stamp.cert, "certificate text to carry (Cert)");
  stamp->add_option("--cert", ctx.stamp.key.certPath, "certificate file that goes with --key");
  stamp->add_option("--key", ctx.stamp.key.keyPath, "private key: sign the record's prefix");
  stamp->add_option("--p12", ctx.stamp.key.p12Path, "PKCS#12 key: sign the record's prefix");
  stamp->add_option("--password-file", passwordFile, "password of the key");
  stamp->add_option("--password", commandLinePassword)->group("");
  addOutput(stamp);

  auto* sign = app.add_subcommand("sign", "add a PDF signature with a seal picture");
  sign->add_option("FILE", ctx.file)->required();
  sign->add_option("--p12", ctx.sign.key.p12Path, "PKCS#12 key and certificate");
  sign->add_option("--key", ctx.sign.key.keyPath, "private key (PEM or DER)");
  sign->add_option("--cert", ctx.sign.key.certPath, "certificate (PEM or DER)");
  sign->add_option("--password-file", passwordFile, "password of the key");
  sign->add_option("--password", commandLinePassword)->group("");
  sign->add_option("--image", ctx.sign.imagePath, "seal picture (Windows bitmap)");
  sign->add_option("--page", ctx.sign.page, "1-based page")->default_val(1);
  sign->add_option("--x", ctx.sign.x, "left edge in points")->default_val(0);
  sign->add_option("--y", ctx.sign.y, "bottom edge in points")->default_val(0);
  sign->add_option("--width", ctx.sign.width, "width in points (default: picture size)");
  sign->add_option("--height", ctx.sign.height, "height in points (default: picture size)");
  sign->add_option("--signer", ctx.sign.signer, "signer name");
  sign->add_option("--reason", ctx.sign.reason, "reason");
  sign->add_option("--location", ctx.sign.location, "location");
  sign->add_option("--field", ctx.sign.fieldName, "field name");
  sign->add_flag("--certify", ctx.sign.certify, "certification (DocMDP) signature");
  sign->add_flag("--rsa-sha1", ctx.sign.rsaSha1, "adbe.x509.rsa_sha1 instead of PKCS#7");
  sign->add_flag("--sha256", ctx.sign.sha256, "SHA-256 digest instead of SHA-1");
  addOutput(sign);

  auto* byName = app.add_subcommand("merge-by-name", "add the named seal of a seal library");
  byName->add_option("FILE", ctx.file)->required();
  byName->add_option("NAME", ctx.name)->required();
  byName->add_option("LIBRARY", ctx.argument, "XML file, or Base64 text")->required();
  addOutput(byName);

  auto* append = app.add_subcommand("append", "append a prepared incremental update (Base64)");
  append->add_option("FILE", ctx.file)->required();
  append->add_option("UPDATE", ctx.argument, "file holding the Base64 text")->required();
  addOutput(append);

  auto* copy = app.add_subcommand("copy-seals", "carry the seals of SOURCE over to TARGET");
  copy->add_option("TARGET", ctx.file)->required();
  copy->add_option("SOURCE", ctx.source)->required();
  addOutput(copy);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // Unexpected arguments are not echoed: a mistyped option may have been given a secret.
    const bool extras = dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr;
    std::fprintf(stderr, "pdfseal: %s\nRun with --help for more information.\n",
                 extras ? "unexpected arguments (not shown)" : e.what());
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
    ctx.stamp.layout = ctx.layout == "odd" ? 1 : ctx.layout == "even" ? 2 : 0;
    if (!ctx.stamp.key.Empty() || !ctx.sign.key.Empty()) {
      std::string pw = ReadPassword(passwordFile);
      ctx.stamp.key.password = pw;
      ctx.sign.key.password = pw;
    }
    CLI::App* cmd = app.get_subcommands().front();
    return seal::cli::RunCommand(cmd->get_name(), ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pdfseal: %s\n", e.what());
    return 2;
  }
}
