// Folder memory per file kind over projects of the engine's registry, and the CD-ROM
// test over a mount table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/shell/DiskHelpers.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/settings/SettingsPaths.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"

namespace {

// Checks which folder is offered for each file kind, where a chosen folder is remembered, and
// which paths count as lying on a CD-ROM. The setup builds one virtual project with an object that
// plays from the wave project "used", while "lone" is used by nobody; the lookups differ by
// whether they follow that link. Everything runs on global state: the project registry, the engine
// settings, the settings record and the mount table. Teardown has to undo all of it, or later
// tests would inherit it.
struct FileKindsFixture : ::testing::Test {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    std::string win, cd;
    ProjektInfo *vip = nullptr, *used = nullptr, *lone = nullptr;

    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        // Folder names are appended to this directly, so it has to end in a backslash.
        win = plat::os::ToWindowsPath(dir.Path());
        cd = win + "cd\\";
        std::filesystem::create_directories(dir.File("cd"));
        // Lists the scratch folder cd as a mounted iso9660 disc, so paths under it count as CD-ROM
        // paths without a real drive. The temporary stream is closed at the end of the statement,
        // before the table is used.
        std::ofstream(dir.File("mounts")) << "proc /proc proc rw 0 0\n"
                                          << "/dev/sda1 / ext4 rw 0 0\n"
                                          << "/dev/sr0 " << dir.File("cd") << " iso9660 ro 0 0\n";
        SetMountTableFile(dir.File("mounts"));
        GetEngineSettings().ProgramFolder = win + "prog\\";
        SettingsRecord& s = GetSettings();
        FillEngineDefaultSettings(s, win + "prog\\");
        // Each folder gets its own value, so an answer shows which field it came from. This must
        // follow the fill of the defaults, which would overwrite it.
        s.ImportDirectory = "C:\\Imp\\";
        s.HDDirectory = "C:\\HD\\";
        s.RamDirectory = "C:\\Ram\\";
        s.VipDirectory = "C:\\Vip\\";
        s.RecordDirectory = "C:\\Rec\\";
        s.OutputDirectoryName = "C:\\Out\\";
        vip = NewProject(2, "v.VIP", win + "vfolder\\");
        used = NewProject(1, "used.wav", win + "waves\\");
        lone = NewProject(1, "lone.wav", win + "waves\\");
        ASSERT_TRUE(vip && used && lone);
        // An object on the first track with "used" as its source is what makes the virtual project
        // a user of that wave project.
        PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
        o->ple_StartZeit = 0;
        o->ple_EndZeit = 10;
        o->ple_Source = used;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
    }
    void TearDown() override {
        DeleteProjekt(vip);  // closes the wave projects nobody uses any more
        // Deleting the virtual project may already have closed these, so each pointer is checked
        // against the registry before it is deleted.
        for (ProjektInfo* w : {used, lone})
            if (IsProjektValid(w)) DeleteProjekt(w);
        SetMountTableFile("");
        FreeAllPages();
        FreeGlobalInfo();
        ResetEngineSettings();
        FillEngineDefaultSettings(GetSettings(), "");
    }
    // Makes a one-track project of 100 samples in memory; kind 2 gives the virtual project, kind 1
    // a wave project. Request fields not set here are zero.
    ProjektInfo* NewProject(int kind, const char* name, const std::string& folder) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = 100;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = kind;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = 1;
        return CreateProjekt(&r);
    }
};

}  // namespace

TEST_F(FileKindsFixture, StartFolderOfEveryKind) {
    const std::string V = vip->pi_Folder;
    const std::string imp = "C:\\Imp\\", hd = "C:\\HD\\", ram = "C:\\Ram\\", vipDir = "C:\\Vip\\",
                      rec = "C:\\Rec\\", out = "C:\\Out\\";
    // first kind, last kind; without a project; for the virtual project; for the wave
    // project it uses; for a wave project no virtual project uses.
    struct Row {
        // A row covers all kinds from first to last, both included. Kinds 3 to 11 ignore the
        // project altogether. Kinds 30, 46 and -1 have no global folder, so the answer is empty
        // unless a project's folder applies.
        int first, last;
        std::string none, forVip, forUsedWave, forLoneWave;
    } rows[] = {
        {0, 0, hd, V, V, hd},
        {1, 2, imp, V, imp, imp},
        {3, 11, imp, imp, imp, imp},
        {12, 12, hd, V, hd, hd},  // kind 12 does not look for the virtual project
        {13, 14, hd, V, V, hd},
        {15, 19, hd, V, hd, hd},
        {20, 21, hd, V, V, hd},
        {22, 22, hd, V, hd, hd},
        {23, 28, hd, V, V, hd},
        {29, 29, hd, V, hd, hd},
        {30, 30, "", V, V, ""},
        {31, 32, ram, V, V, ram},
        {33, 42, vipDir, V, vipDir, vipDir},
        {43, 43, rec, V, rec, rec},
        {44, 44, out, V, V, out},
        {45, 45, vipDir, V, vipDir, vipDir},
        {46, 46, "", V, "", ""},
        {-1, -1, "", V, "", ""},
    };
    for (const Row& r : rows)
        for (int kind = r.first; kind <= r.last; ++kind) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            // The answer is copied into a string at once, because the next call overwrites the
            // buffer behind the returned pointer.
            EXPECT_EQ(std::string(GetFileKindFolder(kind, nullptr, nullptr)), r.none);
            EXPECT_EQ(std::string(GetFileKindFolder(kind, vip, nullptr)), r.forVip);
            EXPECT_EQ(std::string(GetFileKindFolder(kind, used, nullptr)), r.forUsedWave);
            EXPECT_EQ(std::string(GetFileKindFolder(kind, lone, nullptr)), r.forLoneWave);
        }
    // A given folder replaces the global one; the buffer holds the last answer only.
    const char* first = GetFileKindFolder(5, nullptr, "D:\\Given\\");
    EXPECT_STREQ(first, "D:\\Given\\");
    GetFileKindFolder(31, nullptr, nullptr);
    EXPECT_STREQ(first, "C:\\Ram\\");
}

TEST_F(FileKindsFixture, FoldersOnACdRom) {
    SettingsRecord& s = GetSettings();
    // Kinds 33 and 1 treat a CD folder differently: the project folder is offered as it is, while
    // the import folder gives way to Audio below the program folder.
    s.VipDirectory = cd + "projects\\";
    s.ImportDirectory = cd;
    EXPECT_EQ(std::string(GetFileKindFolder(33, nullptr, nullptr)), cd + "projects\\");
    EXPECT_EQ(std::string(GetFileKindFolder(1, nullptr, nullptr)), win + "prog\\Audio\\");
    // The replacement folder must exist on disk and not just be named; the setup itself creates
    // only cd.
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("prog/Audio")));
    // A given folder that is not on the disc is used directly, although the import folder still
    // points to the CD.
    EXPECT_EQ(std::string(GetFileKindFolder(1, nullptr, (win + "hd\\").c_str())), win + "hd\\");
}

TEST_F(FileKindsFixture, RememberingFolders) {
    SettingsRecord& s = GetSettings();
    // Storing does look for a virtual project that uses the wave, unlike the lookup of kind 12, so
    // nothing is remembered here. For "lone" the same call changes the folder.
    SetFileKindFolder(12, used, "D:\\Other\\");  // a virtual project applies
    EXPECT_EQ(s.HDDirectory, "C:\\HD\\");
    SetFileKindFolder(12, lone, "D:\\Other\\");
    EXPECT_EQ(s.HDDirectory, "D:\\Other\\");
    // The new folder also has to reach the engine's own settings, not only the settings record.
    EXPECT_EQ(GetEngineSettings().HDDirectory, "D:\\Other\\");
    SetFileKindFolder(31, used, "D:\\R\\");
    EXPECT_EQ(s.RamDirectory, "C:\\Ram\\");
    // Kinds 29 and 45 read the HD and project folders on lookup, but setting them stores nothing,
    // even without a project.
    SetFileKindFolder(29, nullptr, "D:\\Bounce\\");
    SetFileKindFolder(45, nullptr, "D:\\X\\");
    EXPECT_EQ(s.HDDirectory, "D:\\Other\\");
    EXPECT_EQ(s.VipDirectory, "C:\\Vip\\");

    // Recording: the virtual project's own record folder, made on first use.
    SetFileKindFolder(43, vip, "D:\\Takes\\");
    EXPECT_EQ(s.RecordDirectory, "C:\\Rec\\");
    EXPECT_EQ(std::string(GetFileKindFolder(43, vip, nullptr)), "D:\\Takes\\");
    SetFileKindFolder(43, used, "D:\\WaveTakes\\");  // the wave project is not the virtual one
    EXPECT_EQ(s.RecordDirectory, "D:\\WaveTakes\\");

    // Mixdowns: the project's own folder clears the flag, another one sets it.
    vip->pi_Flags |= 0x80000;
    std::string own = vip->pi_Folder;
    // The lower-case copy shows that folders are compared without regard to case. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SetFileKindFolder(44, vip, own.c_str());
    EXPECT_EQ(vip->pi_Flags & 0x80000, 0u);
    EXPECT_EQ(s.OutputDirectoryName, "C:\\Out\\");
    SetFileKindFolder(44, vip, "D:\\Mix\\");
    EXPECT_NE(vip->pi_Flags & 0x80000, 0u);
    EXPECT_EQ(s.OutputDirectoryName, "D:\\Mix\\");
    // With the flag set, the remembered mixdown folder replaces the project's own folder, also for
    // a wave project it uses.
    EXPECT_EQ(std::string(GetFileKindFolder(44, vip, nullptr)), "D:\\Mix\\");
    EXPECT_EQ(std::string(GetFileKindFolder(44, used, nullptr)), "D:\\Mix\\");

    // Without a folder the buffer's text is stored.
    GetFileKindFolder(2, nullptr, "D:\\Buffered\\");
    SetFileKindFolder(7, nullptr, nullptr);
    EXPECT_EQ(s.ImportDirectory, "D:\\Buffered\\");
}

TEST_F(FileKindsFixture, AFolderSetForAKindIsSavedAndComesBack) {
    CQor4App app;
    app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
    SettingsRecord& s = GetSettings();
    // Taken before the folder is set, so the save sees ImportDirectory as changed.
    const SettingsRecord loaded = s;
    SetFileKindFolder(1, nullptr, "D:\\Samples\\");
    SavePathSettings(app, s, loaded, {});
    SettingsRecord next;
    // Filled from another program folder, so "D:\Samples\" can only come from the file.
    // HDDirectory was not changed, hence not saved, and shows the new default.
    FillEngineDefaultSettings(next, "C:\\Qor\\");
    LoadPathSettings(app, next);
    EXPECT_EQ(next.ImportDirectory, "D:\\Samples\\");
    EXPECT_EQ(next.HDDirectory, "C:\\Qor\\Audio\\");
}

TEST(CdRomPath, MountTable) {
    // The \040 is the mount table's octal form of a blank and must be decoded before paths are
    // compared. A disc is known by its file system, such as udf on sdb1, or by its device name,
    // such as sr1 with ext4. The deepest mount decides: /media/dvd/over/a lies on an ext4 disk
    // within a disc's folder and is no CD path.
    const std::string table =
        "sysfs /sys sysfs rw 0 0\n"
        "/dev/sda1 / ext4 rw 0 0\n"
        "/dev/sr0 /media/cd\\040disc iso9660 ro 0 0\n"
        "/dev/sdb1 /media/dvd udf ro 0 0\n"
        "/dev/scd1 /mnt/scsi auto ro 0 0\n"
        "/dev/sdc1 /media/usb vfat rw 0 0\n"
        "/dev/sr1 /media/usb/inner ext4 ro 0 0\n"
        "/dev/sda2 /media/dvd/over ext4 rw 0 0\n";
    // "/media/cd" is only the beginning of the name "/media/cd disc" and must not match it.
    // Relative and empty paths give false.
    const struct {
        const char* path;
        bool cd;
    } cases[] = {
        {"/media/cd disc/track.wav", true}, {"/media/cd disc", true},     {"/media/cd", false},
        {"/media/dvd/a", true},             {"/media/dvd/over/a", false}, {"/mnt/scsi/x", true},
        {"/media/usb/x", false},            {"/media/usb/inner/x", true}, {"/media/usbx", false},
        {"/home/a", false},                 {"relative/path", false},     {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCdRomPathIn(c.path, table), c.cd) << c.path;
}
