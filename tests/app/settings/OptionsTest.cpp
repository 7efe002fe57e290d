// The option table: all 67 slots read from and written to the settings file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "TestSupport.h"
#include "app/settings/Options.h"
#include "app/shell/Qor4App.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

struct OptionsFixture : ::testing::Test {
    ScratchDir dir;
    CQor4App app;
    void SetUp() override {
        ResetOptionTable();
        app.SetSettingsFilePath(dir.File("Qor8_E.ini"));
    }
    void TearDown() override { ResetOptionTable(); }
    void WriteIni(const std::string& text) {
        std::ofstream f(dir.File("Qor8_E.ini"), std::ios::binary | std::ios::trunc);
        f << text;
    }
    std::string Text() const { return ReadWholeFile(dir.File("Qor8_E.ini")); }
};

// A distinct stored value per slot, with negative and large ones among them.
int32_t StoredValue(int32_t slot) { return slot % 3 == 0 ? -1000 - slot : 70000 * (slot + 1); }

}  // namespace

TEST_F(OptionsFixture, TableHasItsSlotsAndDefaults) {
    int entries = 0;
    std::map<int32_t, const OptionEntry*> bySlot;
    for (OptionEntry* e = GetOptionTable(); e->key; ++e, ++entries) bySlot[e->slot] = e;
    EXPECT_EQ(entries, 65);
    EXPECT_EQ(bySlot.size(), 65u);
    EXPECT_EQ(bySlot.count(3), 0u);
    EXPECT_EQ(bySlot.count(65), 0u);
    EXPECT_EQ(bySlot.begin()->first, 0);
    EXPECT_EQ(bySlot.rbegin()->first, 66);
    EXPECT_STREQ(bySlot[11]->key, "VSTAutoBufferSize");
    EXPECT_EQ(bySlot[11]->value.load(), 256);
    EXPECT_EQ(bySlot[11]->persistMode.load(), 1);
    EXPECT_STREQ(bySlot[66]->section, "Setup");
    // Before the load the slot index is empty.
    EXPECT_EQ(GetOptionValue(11), 0);
    EXPECT_EQ(SetOptionValue(11, 5), 0);
}

TEST_F(OptionsFixture, DefaultsLoadWhenTheFileIsSilent) {
    LoadOptionTable(app);
    const std::map<int32_t, int32_t> expect = {{2, 1},    {5, 1},    {11, 256}, {13, 125}, {15, 75},  {17, 190},
                                               {22, 163}, {27, 1000}, {31, 2000}, {45, 1}, {46, 1}, {59, 1},
                                               {66, 1},   {0, 0},    {57, 0}};
    for (auto [slot, value] : expect) EXPECT_EQ(GetOptionValue(slot), value) << slot;
    SaveOptionTable(app);
    EXPECT_EQ(Text(), "");  // nothing of the table is written without a change
}

TEST_F(OptionsFixture, AllSlotsReadAndWrite) {
    // One section each (a repeated section header would hide the later ones).
    std::map<std::string, std::string> sections;
    for (OptionEntry* e = GetOptionTable(); e->key; ++e)
        sections[e->section] += std::string(e->key) + "=" + std::to_string(StoredValue(e->slot)) + "\r\n";
    std::string ini;
    for (auto& [name, body] : sections) ini += "[" + name + "]\r\n" + body;
    WriteIni(ini);
    LoadOptionTable(app);
    for (int32_t slot = -2; slot <= 68; ++slot) {
        bool hasEntry = slot >= 0 && slot <= 66 && slot != 3 && slot != 65;
        EXPECT_EQ(GetOptionValue(slot), hasEntry ? StoredValue(slot) : 0) << slot;
    }
    // Set every slot; empty slots refuse.
    for (int32_t slot = -1; slot <= 67; ++slot) {
        bool hasEntry = slot >= 0 && slot <= 66 && slot != 3 && slot != 65;
        EXPECT_EQ(SetOptionValue(slot, slot * 7 - 100), hasEntry ? slot * 7 - 100 : 0) << slot;
        EXPECT_EQ(GetOptionValue(slot), hasEntry ? slot * 7 - 100 : 0) << slot;
    }
    SaveOptionTable(app);
    // Persisted entries are written with their new values; the run-only ones keep the
    // text the user wrote.
    CQor4App reader;
    reader.SetSettingsFilePath(dir.File("Qor8_E.ini"));
    for (OptionEntry* e = GetOptionTable(); e->key; ++e) {
        int32_t stored = reader.GetProfileIntEx(e->section, e->key, 0, nullptr);
        EXPECT_EQ(stored, e->persistMode.load() != 0 ? e->slot * 7 - 100 : StoredValue(e->slot)) << e->key;
        EXPECT_EQ(e->persistMode.load(), e->slot >= 10 && e->slot <= 13 ? 2 : (e->slot >= 38 && e->slot <= 42 ? 2 : 0))
            << e->key;
    }
}

TEST_F(OptionsFixture, OnlyChangedPersistedOptionsAreWritten) {
    WriteIni("[Setup]\r\nNoRewire = 1 \r\n[Factors]\r\nVSTAutoBufferSize=512\r\n");
    LoadOptionTable(app);
    EXPECT_EQ(GetOptionValue(57), 1);
    EXPECT_EQ(GetOptionValue(11), 512);
    SetOptionValue(57, 0);  // this run only
    EXPECT_EQ(GetOptionValue(57), 0);
    SaveOptionTable(app);
    EXPECT_EQ(Text(), "[Setup]\r\nNoRewire = 1 \r\n[Factors]\r\nVSTAutoBufferSize=512\r\n");

    // A persisted entry set to its present value is still written.
    SetOptionValue(11, 512);
    SetOptionValue(40, 100000);
    SaveOptionTable(app);
    EXPECT_EQ(Text(),
              "[Setup]\r\nNoRewire = 1 \r\n[Factors]\r\nVSTAutoBufferSize=512\r\n[TrackBouncing]\r\n"
              "FreezeWithHandleLength=100000\r\n");
    // The mode stays "changed": a second save writes again.
    SetOptionValue(11, -3);
    SaveOptionTable(app);
    EXPECT_NE(Text().find("VSTAutoBufferSize=-3\r\n"), std::string::npos);
}
