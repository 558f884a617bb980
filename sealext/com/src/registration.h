#pragma once
// The registry entries of the server, written and removed from one table.
namespace seal::com {

// Writes the class, its ProgID and the type library; on failure removes what it wrote and
// throws.
void RegisterServer();
// Removes exactly what RegisterServer writes; entries already gone are no failure.
void UnregisterServer();

}  // namespace seal::com
