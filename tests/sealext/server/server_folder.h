#pragma once
// The seal-server double's folder as the server tests fill it: users, seals and a form.
#include <string>

namespace seal::test {

std::string ServerFile(const std::string& name);
// The seal picture every seal of the double carries.
const std::string& UnitPicture();
// Writes the double's users, seals and form, once per program; every test that asks the double
// for a seal calls it, since each test may run in a program of its own.
void FillServer();

}  // namespace seal::test
