/*
 * Types into the SMS window as a user would and checks what it lets through, what it sends and how
 * it reports the result. Key filters guard typing, the send step checks for empty fields, and the
 * reply ends in a popup. A global pointer keeps the window single: showing it again returns the
 * open one, and closing it resets the pointer.
 */
#include "data/smsmsgfrm.h"

#include "data/smsformfixture.h"
#include "foundation/strfunc.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace {

// Opens the window for each test and removes it before the engine it uses. The QPointer turns null
// if a test has closed the window, which makes the delete harmless.
class SmsMessage : public SmsFormFixture
{
protected:
    QPointer<Tsmsmsgform> form;
    void SetUp() override
    {
        SmsFormFixture::SetUp();
        // A failed log-on leaves no engine to build on.
        if (HasFatalFailure())
            return;
        form = showsmsmsgform(nullptr, engine.get());
        ASSERT_TRUE(form);
    }
    void TearDown() override
    {
        delete form.data();
        SmsFormFixture::TearDown();
    }
};

} // namespace

TEST_F(SmsMessage, TextIsLimitedTo160PrintableCharacters)
{
    EXPECT_EQ(form->charcntpanel->text(), QStringLiteral("0 / 160"));
    QTest::keyClicks(form->smsmessage, QStringLiteral("Hello there!"));
    // The counter shows characters used and left: 12 typed leave 148 of 160.
    EXPECT_EQ(form->charcntpanel->text(), QStringLiteral("12/148"));

    QTest::keyClicks(form->smsmessage, QString(148, QLatin1Char('x')));
    EXPECT_EQ(form->smsmessage->toPlainText().size(), 160);
    QTest::keyClicks(form->smsmessage, QStringLiteral("y"));
    EXPECT_EQ(form->smsmessage->toPlainText().size(), 160);
    EXPECT_EQ(form->charcntpanel->text(), QStringLiteral("160/0"));
    // The limit stops new characters but not editing keys, so a full message can still be
    // shortened.
    QTest::keyClick(form->smsmessage, Qt::Key_Backspace);
    EXPECT_EQ(form->smsmessage->toPlainText().size(), 159);

    form->smsmessage->clear();
    QTest::keyClicks(form->smsmessage, QStringLiteral("caf"));
    // An accented letter outside the accepted set is dropped, and typing goes on after it.
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    QApplication::sendEvent(form->smsmessage, &accented);
    QTest::keyClicks(form->smsmessage, QStringLiteral(" ok"));
    EXPECT_EQ(form->smsmessage->toPlainText(), QStringLiteral("caf ok"));

    QTest::keyClicks(form->rxnumbers, QStringLiteral("+27a82;b0 9"));
    // The number field keeps digits, plus and semicolon, so the letters and the space vanish.
    EXPECT_EQ(form->rxnumbers->text(), QStringLiteral("+2782;09"));

    // A double click clears the message. It is sent to the viewport, which is where a text edit
    // receives mouse events.
    QTest::mouseDClick(form->smsmessage->viewport(), Qt::LeftButton);
    EXPECT_TRUE(form->smsmessage->toPlainText().isEmpty());
}

TEST_F(SmsMessage, SendGoesOutPlainAndReportsTheOutcome)
{
    form->rxnumbers->setText(QStringLiteral("+27821234567;0831234567"));
    form->smsmessage->setPlainText(QStringLiteral("Vehicle 7 service due"));
    QTest::mouseClick(form->requestbtn, Qt::LeftButton);
    auto sent = sms.requests(QStringLiteral("SENDTXTSMS"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, QStringLiteral("08"));
    EXPECT_EQ(sent[0].payload, QStringLiteral("<rxnos>+27821234567;0831234567</rxnos>"
                                              "<smstxt>Vehicle 7 service due</smstxt>"));
    EXPECT_TRUE(popupShows(QStringLiteral("SMS Message Sent")));

    // An error reply: the busy window ends when the request completes and the
    // error is shown; the window stays usable.
    sms.script(QStringLiteral("SENDTXTSMS"), {{crerror, QStringLiteral("Insufficient SMS credit")}});
    // Return in the message field sends instead of adding a line, hence the second request.
    QTest::keyClick(form->smsmessage, Qt::Key_Return);
    EXPECT_EQ(sms.requests(QStringLiteral("SENDTXTSMS")).size(), 2u);
    EXPECT_EQ(form->errormessage(), QStringLiteral("Insufficient SMS credit"));
    EXPECT_TRUE(popupShows(QStringLiteral("Insufficient SMS credit")));
}

// Numbers are checked before the text, so each popup needs its own setup. No request of any kind
// may leave.
TEST_F(SmsMessage, EmptyFieldsAreRefusedBeforeSending)
{
    form->smsmessage->setPlainText(QStringLiteral("text"));
    form->requestbtnClick();
    EXPECT_TRUE(popupShows(QStringLiteral("Receiving Numbers cannot be empty")));
    form->rxnumbers->setText(QStringLiteral("0821234567"));
    form->smsmessage->clear();
    form->requestbtnClick();
    EXPECT_TRUE(popupShows(QStringLiteral("SMS Text cannot be empty")));
    EXPECT_TRUE(sms.requests().empty());
}

TEST_F(SmsMessage, OneWindowAtATime)
{
    EXPECT_EQ(showsmsmsgform(nullptr, engine.get()), form.data());
    EXPECT_EQ(smsmsgform, form.data());
    QTest::keyClick(form->rxnumbers, Qt::Key_Escape);
    // Escape leads to a deferred delete, so the event loop must run before the pointers turn null.
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_EQ(smsmsgform, nullptr);
    form = showsmsmsgform(nullptr, engine.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(smsmsgform, form.data());
}
