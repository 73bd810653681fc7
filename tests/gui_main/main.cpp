// main() of the window tests: brings the toolkit up once, then runs the tests on this (the GUI) thread.
#include <wx/wx.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace
{
// Under load the X server sometimes refuses a new connection for a moment, and the toolkit
// then fails to start. Open the display with a few tries first; the toolkit finds GTK
// already up and uses that connection.
bool OpenDisplayWithRetries(int& argc, char**& argv)
{
    using GtkInitCheck = int (*)(int*, char***);
    const auto gtkInitCheck = reinterpret_cast<GtkInitCheck>(dlsym(RTLD_DEFAULT, "gtk_init_check"));
    if (!gtkInitCheck)
        return true; // not GTK: leave it to the toolkit
    for (int attempt = 1; attempt <= 20; ++attempt)
    {
        if (gtkInitCheck(&argc, &argv))
            return true;
        fprintf(stderr, "display not ready (attempt %d)\n", attempt);
        std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    return false;
}

class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
} // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // The user's own folder of settings snapshots is one of this process: a test neither reads nor
    // leaves snapshots of the machine's user (or of another test) there.
    char userData[] = "/tmp/k3xx-user-data-XXXXXX";
    if (mkdtemp(userData) == nullptr)
    {
        fprintf(stderr, "cannot make a folder for the user's data\n");
        return 1;
    }
    setenv("XDG_DATA_HOME", userData, 1);
    struct RemoveUserData
    {
        std::string path;
        ~RemoveUserData()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeUserData{userData};

    if (!OpenDisplayWithRetries(argc, argv))
    {
        fprintf(stderr, "cannot open the display (is there one?)\n");
        return 1;
    }
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        fprintf(stderr, "cannot start the toolkit (is there a display?)\n");
        return 1;
    }
    // Errors of the toolkit go to stderr instead of modal boxes nobody would answer.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const int result = RUN_ALL_TESTS();

    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
