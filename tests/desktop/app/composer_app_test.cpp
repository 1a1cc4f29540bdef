// The chat composer's empty prompt box in the real application: its hint
// (ending in the focus shortcut) stays on one line, whole at the default
// panel width and cut with an ellipsis in the narrowest panel.
#include <gtest/gtest.h>

#include "workspace_app_fixture.h"

namespace tabrelle::apptest {
namespace {

// The box's height, whether its content (the hint) needs more than one line,
// and whether the hint's text fits the box's width.
constexpr const char* kPromptBox = R"JS(
  const box = document.querySelector('[data-testid="prompt-input"]');
  const style = getComputedStyle(box);
  // WebKit answers the box's own style for '::placeholder': read the hint's
  // font size from the page's style rules instead.
  let size = style.fontSize;
  for (const sheet of document.styleSheets)
    for (const rule of sheet.cssRules)
      if (rule.selectorText && rule.selectorText.includes('::placeholder') && rule.style.fontSize &&
          [...box.classList].some((c) => rule.selectorText.includes('.' + c)))
        size = rule.style.fontSize;
  const pen = document.createElement('canvas').getContext('2d');
  pen.font = size + ' ' + style.fontFamily;
  const room = box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return {
    hint: box.placeholder,
    height: Math.round(box.getBoundingClientRect().height),
    secondLine: box.scrollHeight > box.clientHeight,
    whole: pen.measureText(box.placeholder).width <= room,
  };
)JS";

struct ComposerApp : WorkspaceApp {
  // Drags the chat panel's left edge `dx` pixels (right narrows the panel).
  void drag_chat_edge(int dx) {
    const std::string handle = session->find("[title=\"Drag to resize\"]");
    ASSERT_FALSE(handle.empty());
    const Json origin = {{"element-6066-11e4-a52e-4f735466cecf", handle}};
    const Json actions = {
        {"actions",
         Json::array({{{"type", "pointer"},
                       {"id", "mouse"},
                       {"parameters", {{"pointerType", "mouse"}}},
                       {"actions",
                        Json::array({
                            {{"type", "pointerMove"}, {"origin", origin}, {"x", 0}, {"y", 0}},
                            {{"type", "pointerDown"}, {"button", 0}},
                            {{"type", "pointerMove"}, {"origin", "pointer"}, {"x", dx}, {"y", 0}},
                            {{"type", "pointerUp"}, {"button", 0}},
                        })}}})}};
    ASSERT_FALSE(session->post("/actions", actions).contains("error"));
  }
};

TEST_F(ComposerApp, TheHintStaysOnOneLine) {
  ASSERT_TRUE(wait_until([&] { return click_button("New blank"); }, kPatience));
  ASSERT_TRUE(page_reaches(kGridDrawn, true));

  Json box = page(kPromptBox);
  EXPECT_EQ(box["hint"], "Ask the agent to edit this spreadsheet\xE2\x80\xA6  (Ctrl+K)");
  EXPECT_EQ(box["height"], 36) << box.dump();
  EXPECT_EQ(box["secondLine"], false) << box.dump();
  EXPECT_EQ(box["whole"], true) << box.dump();
  EXPECT_TRUE(painted_screenshot("composer-hint.png"));

  ASSERT_NO_FATAL_FAILURE(drag_chat_edge(300));
  ASSERT_TRUE(
      page_reaches("return Math.round(document.querySelector('[data-testid=\"chat-panel\"]')"
                   ".getBoundingClientRect().width);",
                   280))
      << page(
             "return "
             "document.querySelector('[data-testid=\"chat-panel\"]').getBoundingClientRect()."
             "width;");
  box = page(kPromptBox);
  EXPECT_EQ(box["height"], 36) << box.dump();
  EXPECT_EQ(box["secondLine"], false) << box.dump();
  EXPECT_TRUE(painted_screenshot("composer-hint-narrow.png"));
}

}  // namespace
}  // namespace tabrelle::apptest
