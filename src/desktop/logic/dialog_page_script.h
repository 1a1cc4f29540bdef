#pragma once
// The dialog plugin's page script: the page's alert and confirm become the
// native message and confirmation dialogs.
#include <string>

namespace tabrelle::desktop {

// Injected at document start into the top frame of our origin, after the
// bridge's own script. `alert(message)` opens the native message dialog and
// returns at once; `confirm(message)` opens the native confirmation dialog and
// returns a Promise that resolves to true for OK and false otherwise.
std::string dialog_page_script();

}  // namespace tabrelle::desktop
