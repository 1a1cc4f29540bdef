/*
 * Checks two decisions about addresses, each with a table of inputs and expected results.
 * classify_main_frame_navigation says whether the main frame may load an address, whether it is
 * opened outside the app, or whether it is refused. mail_link_fields_only cuts a mail link down to
 * the fields it may carry.
 */
#include "desktop/logic/page_origin.h"

#include <gtest/gtest.h>

namespace tabrelle::desktop {
namespace {

TEST(PageOrigin, MainFrameNavigationVerdicts) {
  struct Case {
    const char* uri;
    NavigationVerdict expected;
  };
  using V = NavigationVerdict;
  // The app's own page needs exactly the host localhost and no port; letter case does not matter.
  // Addresses for other programs need more than a scheme: "https:example.com" lacks the slashes,
  // while "mailto:" and "tel:" name nobody. Schemes outside these are refused.
  const Case cases[] = {
      {"tabrelle://localhost/index.html", V::Allow},
      {"tabrelle://localhost", V::Allow},
      {"tabrelle://localhost/settings?x=1#y", V::Allow},
      {"TABRELLE://LOCALHOST/index.html", V::Allow},
      {"tabrelle://localhost.evil.com/", V::Refuse},
      {"tabrelle://localhost:8080/", V::Refuse},
      {"tabrelle://other/", V::Refuse},
      {"https://example.com/page", V::OpenExternally},
      {"http://example.com", V::OpenExternally},
      {"HTTPS://example.com", V::OpenExternally},
      {"mailto:someone@example.com", V::OpenExternally},
      {"https:example.com", V::Refuse},
      {"mailto:", V::Refuse},
      {"tel:+123", V::OpenExternally},
      {"TEL:+123", V::OpenExternally},
      {"tel:", V::Refuse},
      {"file:///etc/passwd", V::Refuse},
      {"javascript:alert(1)", V::Refuse},
      {"data:text/html,hi", V::Refuse},
      {"ftp://example.com", V::Refuse},
      {"", V::Refuse},
      {"not a uri", V::Refuse},
      {"about:blank", V::Refuse},
      {"about:srcdoc", V::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_main_frame_navigation(c.uri), c.expected) << c.uri;
}

TEST(PageOrigin, MailAddressesKeepOnlyTheFieldsOfAMailLink) {
  struct Case {
    const char* uri;
    const char* expected;
  };
  // Only to, cc, bcc, subject and body stay. Names are percent-decoded for the comparison, so
  // att%61ch is dropped as attach, while %62ody is kept as body in its original spelling. A name
  // with an encoded zero byte, such as to%00, does not pass as to. Only the name counts, so
  // body=attach=/x stays. When no field is left, the question mark goes too, and addresses of
  // other schemes come back unchanged.
  const Case cases[] = {
      {"mailto:a@example.com?subject=Hi&attach=/etc/passwd&body=x",
       "mailto:a@example.com?subject=Hi&body=x"},
      {"mailto:a@example.com?attach=/etc/passwd", "mailto:a@example.com"},
      {"mailto:a@example.com?ATTACHMENT=file:///home/u/.ssh/id_rsa&cc=b@example.com",
       "mailto:a@example.com?cc=b@example.com"},
      {"mailto:a@example.com?att%61ch=/x&attach&subject=s", "mailto:a@example.com?subject=s"},
      {"mailto:a@example.com?insert=/etc/passwd&attach%00=/x&Body=hello",
       "mailto:a@example.com?Body=hello"},
      {"mailto:?To=a@example.com&CC=b@example.com&bCc=c@example.com&SUBJECT=s&%62ody=b",
       "mailto:?To=a@example.com&CC=b@example.com&bCc=c@example.com&SUBJECT=s&%62ody=b"},
      {"mailto:a@example.com?to%00=x&subject%20=y&from=me&reply-to=x&in-reply-to=x",
       "mailto:a@example.com"},
      {"MAILTO:a@example.com?body=attach=/x", "MAILTO:a@example.com?body=attach=/x"},
      {"mailto:a@example.com?attached=1&&subject=s", "mailto:a@example.com?subject=s"},
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"https://example.com/?attach=/x", "https://example.com/?attach=/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(mail_link_fields_only(c.uri), c.expected) << c.uri;
}

}  // namespace
}  // namespace tabrelle::desktop
