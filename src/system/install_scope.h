#pragma once

#include <string>
#include <string_view>

// Where a product is installed, chosen by the publisher when Setup is built
// (SETUP_INSTALL_SCOPE): for every user of the machine, with administrator
// rights, or for the user who runs Setup alone, with that user's own rights.
// The few places that pick a folder, a registry root or a lock name ask here
// rather than knowing the choice themselves.

enum class InstallScope { machine, user };

// The scope this Setup was built for.
InstallScope builtInInstallScope();

// The security descriptor (in the system's descriptor language) of the
// folders Setup makes for itself: its work folder and the copy of a
// version kept during an upgrade. A protected DACL, inherited by what is
// made inside, that opens them to SYSTEM and, for a machine-wide product,
// Administrators, owned by Administrators; for a per-user product to the
// user (`userSid`, e.g. "S-1-5-21-…") alone, owned by the user; empty
// for a per-user product when the user is not known.
std::wstring privateFolderSecurityText(InstallScope scope, std::wstring_view userSid);
