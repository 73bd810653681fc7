/*
 * Builds small sysfs trees on disk and checks which serial port names the enumeration adds to a
 * wxArrayString. FakeSysfs writes a tty's folder, device link, type and uevent files, and the
 * tests pass its root to EnumerateComPortsIn. Found names are appended, so each test fills the
 * array first and checks that its names stay in front. The last test calls EnumerateComPorts on
 * the machine it runs on, where just the absence of certain names can be checked.
 */
#include "serial/ComPort.h"
#include "serial/PortList.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <wx/ffile.h>
#include <wx/filename.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A sysfs tree of our own in a temporary folder, laid out as the kernel lays out
// /sys/class/tty: one entry per tty, with a device link when hardware is behind it.
class FakeSysfs
{
public:
    FakeSysfs() : m_root(m_dir.Path()) { MakeDirs("class/tty"); }

    const std::string& Root() const { return m_root; }

    // deviceDir empty: a tty without hardware (virtual console, ptmx).
    void AddTty(const std::string& entry, const std::string& deviceDir, const std::string& type = "",
                const std::string& devName = "")
    {
        const std::string tty = "class/tty/" + entry;
        MakeDirs(tty);
        if (!deviceDir.empty())
        {
            MakeDirs("devices/" + deviceDir);
            const std::string target = m_root + "/devices/" + deviceDir;
            EXPECT_EQ(0, symlink(target.c_str(), (m_root + "/" + tty + "/device").c_str()));
        }
        // An empty type or devName leaves its file out altogether, so the enumeration also meets
        // entries without it; ttyACM0 below has neither.
        if (!type.empty())
            WriteFile(tty + "/type", type + "\n");
        if (!devName.empty())
            WriteFile(tty + "/uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + devName + "\n");
    }

    // The entries in the order the directory lists them.
    std::vector<std::string> ListingOrder() const
    {
        std::vector<std::string> names;
        DIR* dir = opendir((m_root + "/class/tty").c_str());
        // A folder that cannot be opened gives a null dir, which ends the loop at once and yields
        // an empty list.
        while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
        {
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        }
        if (dir != nullptr)
            closedir(dir);
        return names;
    }

private:
    void MakeDirs(const std::string& relative)
    {
        EXPECT_TRUE(wxFileName::Mkdir(m_root + "/" + relative, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
    }

    void WriteFile(const std::string& relative, const std::string& text)
    {
        wxFFile file(m_root + "/" + relative, "w");
        EXPECT_TRUE(file.IsOpened() && file.Write(text));
    }

    // m_root is initialised from m_dir.Path(), and members are built in declaration order, so
    // m_dir has to stay first.
    TempDir m_dir;
    std::string m_root;
};

TEST(PortList, ListsTtysWithHardwareInDirectoryOrder)
{
    FakeSysfs sysfs;
    sysfs.AddTty("ttyS0", "pnp0/00:01", "4", "ttyS0");
    sysfs.AddTty("ttyS1", "platform/serial8250", "0", "ttyS1"); // slot without a UART
    sysfs.AddTty("ttyS2", "platform/serial8250", "0");
    sysfs.AddTty("ttyAMA0", "platform/fe201000.serial", "1", "ttyAMA0");
    sysfs.AddTty("ttyUSB0", "usb1/1-1/1-1:1.0/ttyUSB0", "", "ttyUSB0");
    sysfs.AddTty("ttyACM0", "usb1/1-2/1-2:1.0");
    sysfs.AddTty("usb!ttyK0", "usb1/1-3/1-3:1.0", "", "usb/ttyK0");
    sysfs.AddTty("tty0", "", "", "tty0");
    sysfs.AddTty("ptmx", "", "", "ptmx");
    sysfs.AddTty("console", "");

    // Folder entry on the left, port name on the right. usb!ttyK0 takes its name from DEVNAME,
    // while ttyACM0 has no uevent file and keeps the entry's name. Entries missing here must not
    // be listed: type 0, or no device link.
    const std::map<std::string, std::string> shown = {
        {"ttyS0", "ttyS0"}, {"ttyAMA0", "ttyAMA0"}, {"ttyUSB0", "ttyUSB0"},
        {"ttyACM0", "ttyACM0"}, {"usb!ttyK0", "usb/ttyK0"},
    };
    wxArrayString expected;
    expected.Add("already there");
    // readdir promises no sorted order, so the expected order is read from the same folder.
    for (const std::string& entry : sysfs.ListingOrder())
    {
        const auto found = shown.find(entry);
        if (found != shown.end())
            expected.Add(found->second);
    }
    // One name from before plus the five in shown; an empty listing would otherwise leave little
    // to compare.
    ASSERT_EQ(6u, expected.size());

    wxArrayString ports;
    ports.Add("already there");
    EnumerateComPortsIn(sysfs.Root(), ports);
    EXPECT_EQ(expected, ports);
}

TEST(PortList, UnreadableListLeavesTheArrayAsItWas)
{
    wxArrayString ports;
    ports.Add("COM2");
    ports.Add("COM10");
    EnumerateComPortsIn("/nonexistent/k3xx-sysfs", ports);
    ASSERT_EQ(2u, ports.size());
    EXPECT_EQ("COM2", ports[0]);
    EXPECT_EQ("COM10", ports[1]);

    FakeSysfs empty;
    EnumerateComPortsIn(empty.Root(), ports);
    EXPECT_EQ(2u, ports.size());
}

TEST(PortList, ThisMachineListsNoVirtualTerminals)
{
    wxArrayString ports;
    ports.Add("kept");
    EnumerateComPorts(ports);
    // Stops the test before ports[0] is read from an empty array.
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ("kept", ports[0]);
    for (const wxString& name : ports)
    {
        EXPECT_NE("ptmx", name);
        EXPECT_NE("console", name);
        EXPECT_NE("tty", name);
        EXPECT_FALSE(name.StartsWith("pts")) << name;
    }
}
}
