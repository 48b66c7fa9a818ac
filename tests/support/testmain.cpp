// The one main of every test executable: an offscreen QApplication, "." as the
// decimal separator for the C library, then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Every test process gets folders of its own for settings, data, state and
// caches, so a run never reads or changes the user's own, and no test leaves
// behind what another one then finds: a file dialog remembers the last folder
// it showed in the settings, and one left on a folder like /proc hangs every
// later dialog reading its files. A test that needs particular folders sets
// them itself. Removed once the application (and the web engine with it) is
// gone.
class ownfolders {
public:
    ownfolders()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vo-testhome.XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        froot = pattern;
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                        std::pair{"XDG_STATE_HOME", "state"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
            const std::filesystem::path dir = froot / sub;
            std::error_code ec;
            std::filesystem::create_directory(dir, ec);
            setenv(name, dir.c_str(), 1);
        }
    }
    ~ownfolders()
    {
        if (froot.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(froot, ec);
    }
    ownfolders(const ownfolders&) = delete;
    ownfolders& operator=(const ownfolders&) = delete;

private:
    std::filesystem::path froot;
};

} // namespace

int main(int argc, char** argv)
{
    // Test discovery runs the executables without the test environment.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const ownfolders folders;
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
