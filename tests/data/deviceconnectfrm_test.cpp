/*
 * Drives the device connection dialog end to end against the fixture's fake SMS service: a form is
 * opened for an asset and a link type, a number is entered, the button is clicked, and then the
 * recorded requests, message boxes and dialog result are compared. The service outlives the single
 * forms, so requests pile up within a test and have to be filtered or counted from a known start.
 * The image test needs neither form nor service.
 */
#include "data/deviceconnectfrm.h"

#include "data/smsformfixture.h"
#include "foundation/strfunc.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

namespace {

class DeviceConnect : public SmsFormFixture
{
protected:
    std::unique_ptr<Tdeviceconnectform> make(adevicelinktype type)
    {
        auto form = std::make_unique<Tdeviceconnectform>(nullptr, engine.get());
        form->loadassetdetails(1234, acvehicle, QStringLiteral("Truck 7"), type);
        form->datefield->setDate(QDate(2026, 3, 9));
        form->timefield->setTime(QTime(14, 30, 5));
        form->show();
        return form;
    }
    static QString packedstart()
    {
        // The payload carries the start as a packed GMT value, so the expected text takes the same
        // conversion. Date and time must stay equal to those make() puts into the two fields, or
        // the payload comparison fails.
        return QString::number(date2int(GetGMTTime(EncodeDateTime(QDate(2026, 3, 9), QTime(14, 30, 5)))));
    }
};

} // namespace

TEST_F(DeviceConnect, LinkIsSentWithoutBlanksAndClosesWithOk)
{
    const struct
    {
        adevicelinktype type;
        const char* caption;
        const char* dataid;
    } cases[] = {{dlttrack, "Connect Tracking Device", "ASSETDEVICECONNECT"},
                 {dltvideo, "Connect Video Device", "VIDEODEVICECONNECT"}};
    for (const auto& c : cases) {
        auto form = make(c.type);
        EXPECT_EQ(form->windowTitle(), QLatin1String(c.caption));
        EXPECT_EQ(form->infoheader->text(), QStringLiteral("Truck 7"));
        // Blanks around and inside the number are dropped: this text reaches the payload as 1234.
        QTest::keyClicks(form->numberid, QStringLiteral("  12 34  "));
        QTest::mouseClick(form->connectbtn, Qt::LeftButton);
        EXPECT_EQ(form->result(), QDialog::Accepted) << c.dataid;

        // Filtering by data id leaves out the request of the previous pass, which the service
        // still holds.
        const auto sent = sms.requests(QLatin1String(c.dataid));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].command, QStringLiteral("08"));
        EXPECT_EQ(sent[0].payload, QStringLiteral("<I-1>1234</I-1><I-2>1234</I-2><I-3>") + packedstart() +
                                       QStringLiteral("</I-3><I-4>False</I-4>"));
    }
}

TEST_F(DeviceConnect, ServerQuestionResendsForcedOnlyWhenAnsweredYes)
{
    sms.setLinkQuestion(QStringLiteral("Device 1234 is linked to Truck 9. Move it?"));
    for (const bool yes : {true, false}) {
        answerYes = yes;
        boxes.clear();
        const auto before = sms.requests().size();
        auto form = make(dlttrack);
        form->numberid->setText(QStringLiteral("1234"));
        QTest::mouseClick(form->connectbtn, Qt::LeftButton);

        EXPECT_EQ(boxes, QStringList{QStringLiteral("Device 1234 is linked to Truck 9. Move it?")});
        EXPECT_EQ(form->dialogstring(), QStringLiteral("Device 1234 is linked to Truck 9. Move it?"));
        const auto all = sms.requests();
        // On the second pass the two requests of the Yes pass are still stored, so before is 2 and
        // the slice starts behind them.
        const std::vector<FakeSmsService::Request> sent(all.begin() + std::ptrdiff_t(before), all.end());
        if (yes) {
            ASSERT_EQ(sent.size(), 2u);
            EXPECT_EQ(getxmltag(sent[0].payload, QStringLiteral("I-4")), QStringLiteral("False"));
            EXPECT_EQ(getxmltag(sent[1].payload, QStringLiteral("I-4")), QStringLiteral("True"));
            EXPECT_EQ(getxmltag(sent[1].payload, QStringLiteral("I-2")), QStringLiteral("1234"));
            EXPECT_EQ(form->result(), QDialog::Accepted);
        } else {
            EXPECT_EQ(sent.size(), 1u);
            EXPECT_TRUE(form->isVisible());
            EXPECT_NE(form->result(), QDialog::Accepted);
        }
        // Either answer leaves the flag cleared, so forcing does not carry over to a later click.
        EXPECT_FALSE(form->forcedupdate.load());
    }
}

TEST_F(DeviceConnect, EmptyNumberIsRefusedWithAMessage)
{
    auto form = make(dlttrack);
    QTest::mouseClick(form->connectbtn, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Identification No may not be left empty")});
    EXPECT_TRUE(sms.requests().empty());
    EXPECT_TRUE(form->isVisible());
}

TEST(DeviceConnectImages, HeaderImageFollowsTheAssetClass)
{
    // The class number is the index, so the table needs an entry for each value from acunknown to
    // acprofile, in enum order.
    const int expected[] = {-1, 0, 2, 1, 3, -1, -1};
    for (int cls = acunknown; cls <= acprofile; ++cls)
        EXPECT_EQ(Tdeviceconnectform::assetclassimage(cls), expected[cls]) << cls;
}
