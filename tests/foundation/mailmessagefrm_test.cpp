/*
 * Checks a message form where addfulltext replaces all lines, splitting at line ends, and addtext
 * appends one, and which a key press closes with the result Accepted.
 */
#include "foundation/mailmessagefrm.h"

#include <gtest/gtest.h>

#include <QTest>

TEST(MailMessage, LinesAndAnyKeyCloses)
{
    Tmailmessageform form(nullptr);
    form.addfulltext(QStringLiteral("one\r\ntwo"));
    form.addtext(QStringLiteral("three"));
    EXPECT_EQ(form.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    form.addfulltext(QStringLiteral("only"));
    EXPECT_EQ(form.lines(), QStringList{QStringLiteral("only")});
    form.show();
    QTest::keyClick(&form, Qt::Key_X);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Accepted);
}
