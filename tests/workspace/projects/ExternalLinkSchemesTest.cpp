/*
 * Runs a table of links through the external link check and compares the answers. The rows cover
 * mixed case, near misses such as ftps and httpx, and links with no scheme.
 */
#include "workspace/projects/ExternalLinkSchemes.h"

#include <gtest/gtest.h>

using namespace lumaroo;

TEST(ExternalLinkSchemes, AcceptsOnlyWholeMembersInAnyCase)
{
    struct Case {
        const char* link;
        bool passes;
    };
    const Case cases[] = {
        {"https://example.com/a", true},
        {"HTTPS://example.com", true},
        {"Mailto:me@example.com", true},
        {"tel:+123", true},
        {"sms:+123", true},
        {"ftp://example.com/f", true},
        {"http://x", true},
        {"ftps://example.com", false},
        {"httpx://example.com", false},
        {"news:comp.lang", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"relative/page.html", false},
        {"#anchor", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isExternalLinkScheme(QUrl(QString::fromUtf8(c.link))), c.passes) << c.link;
    // The passing rows use six schemes, https twice, so a seventh without a row fails here.
    EXPECT_EQ(externalLinkSchemes().size(), 6);
}
