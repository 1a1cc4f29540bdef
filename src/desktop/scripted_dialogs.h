#pragma once
// Test builds only: the application tests answer the file dialogs without a
// person. With TABRELLE_TEST_DIALOG_ANSWERS naming a folder, a dialog takes
// its answer from the file "open" or "save" there (the path it holds, or
// null when the file is missing) and leaves its options in "open.request" or
// "save.request". Release builds compile none of this.
#ifdef TABRELLE_TEST_SEAMS
#include <optional>

#include "util/json.h"

namespace tabrelle::desktop {

// The scripted answer for the dialog, or none when dialogs are not scripted.
std::optional<Json> scripted_dialog_answer(bool save, const Json& options);

}  // namespace tabrelle::desktop
#endif
