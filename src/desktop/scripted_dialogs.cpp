/*
 * Exchanges dialog options and answers with a test through files, using up each answer as it is
 * read.
 */
#include "desktop/scripted_dialogs.h"

#ifdef TABRELLE_TEST_SEAMS
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tabrelle::desktop {

std::optional<Json> scripted_dialog_answer(bool save, const Json& options) {
  const char* folder = std::getenv("TABRELLE_TEST_DIALOG_ANSWERS");
  // No value here means that the real dialog should be shown.
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const std::filesystem::path answer = std::filesystem::path(folder) / (save ? "save" : "open");
  // Written before the answer is looked for, so a cancelled dialog leaves its options too.
  std::ofstream(answer.string() + ".request", std::ios::trunc) << dump_compact(options);
  std::ifstream in(answer);
  // JSON null stands for a cancelled dialog.
  if (!in) return Json(nullptr);
  std::stringstream text;
  text << in.rdbuf();
  std::string path = text.str();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  // One answer per written file: the next dialog is cancelled unless the test writes again.
  std::error_code ignored;
  std::filesystem::remove(answer, ignored);
  return Json(path);
}

}  // namespace tabrelle::desktop
#endif
