#include "shell/shellpanels.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class RecordingMap : public ashellpanel
{
public:
    explicit RecordingMap(QWidget* owner, QStringList& calls) : fwidget(new QWidget(owner)), fcalls(calls) {}
    QWidget* widget() override { return fwidget; }
    void setmapids(const QString& ids) override { fcalls << "setmapids " + ids; }
    bool checkifmapcanclose() override { return false; }

private:
    QWidget* fwidget;
    QStringList& fcalls;
};

TEST(ShellPanels, UnregisteredKindGivesALabelledPlaceholder)
{
    QWidget owner;
    auto panel = createshellpanel(spkvideohold, &owner);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->placeholder());
    auto* label = qobject_cast<QLabel*>(panel->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Video Hold (not available)");
    EXPECT_EQ(label->parent(), &owner);
    EXPECT_TRUE(panel->checkifmapcanclose());
}

TEST(ShellPanels, RegisteredFactoryMakesThePanel)
{
    QStringList calls;
    registershellpanel(spkmaptrack, [&calls](QWidget* owner) { return std::make_unique<RecordingMap>(owner, calls); });
    QWidget owner;
    auto panel = createshellpanel(spkmaptrack, &owner);
    EXPECT_FALSE(panel->placeholder());
    panel->setmapids("0000000100000001");
    EXPECT_FALSE(panel->checkifmapcanclose());
    EXPECT_EQ(calls, QStringList{"setmapids 0000000100000001"});
    registershellpanel(spkmaptrack, {});
    EXPECT_FALSE(shellpanelregistered(spkmaptrack));
    EXPECT_TRUE(createshellpanel(spkmaptrack, &owner)->placeholder());
}

} // namespace
