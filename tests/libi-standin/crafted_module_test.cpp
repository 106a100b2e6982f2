// SPDX-License-Identifier: MIT
// The crafted module files (written by tesmor_write_crafted_modules into
// crafted-modules/ of the build folder): each well-formed form of dynamic
// table passes the stand-in's check and is loaded by the system loader, and
// each file with one guarded field made wrong is refused with that field's
// own reason, in process and by tesmor-run -m FILE, which must refuse it
// cleanly (status 2, one message, no signal).
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "libi_standin.h"

namespace {

namespace fs = std::filesystem;

// Runs every crafted file through the in-process host and through tesmor-run, and compares the
// exact error text. An entry with a reason must be refused for that reason; an entry without one
// passes the check but still fails to load for want of an open function, so a load error is
// expected in both cases. expected_error builds either text from the entry, and both loading tests
// share it. Two more tests guard the table itself, one against the files on disk and one against
// different faults sharing a reason.
struct Case {
  const char* name;    // the file crafted_NAME.so
  const char* reason;  // nullptr: accepted by the check
};

// A file the check passes is loaded by the system loader and then found to
// have no open function, which these files lack on purpose.
const Case kCases[] = {
    {"gnu_hash", nullptr},
    {"sysv_hash", nullptr},
    {"rel", nullptr},
    {"relr", nullptr},
    {"plt", nullptr},
    {"verdef", nullptr},
    {"align_not_power_of_two", "a loadable segment's alignment is not a power of two"},
    {"align_below_page", "a loadable segment's alignment is smaller than a page"},
    {"align_offset_mismatch",
     "a loadable segment's address and file offset differ by no multiple of its alignment"},
    {"segments_overlap", "the loadable segments overlap or are out of order"},
    {"segment_past_file_end", "a loadable segment reaches past the end of the file"},
    {"segment_file_larger_than_memory",
     "a loadable segment holds more of the file than its memory size"},
    {"no_dynamic_segment", "no dynamic segment"},
    {"dynamic_offset_mismatch", "the dynamic segment's file offset is not where its address loads"},
    {"dynamic_outside_segments", "the dynamic segment lies outside the loaded file"},
    {"dynamic_without_end", "the dynamic table has no end"},
    {"no_string_table", "the dynamic table names no string table"},
    {"string_table_empty", "the dynamic string table is empty"},
    {"string_table_past_segment", "the dynamic string table lies outside the loaded file"},
    {"string_table_without_final_nul", "the dynamic string table does not end in a NUL"},
    {"library_name_outside_strings", "a library name lies outside the string table"},
    {"init_function_in_writable_data", "an init or fini function lies outside the code"},
    {"init_array_past_segment", "an init or fini array lies outside the loaded file"},
    {"no_symbol_table", "the dynamic table names no symbol table"},
    {"symbol_entry_size", "the symbol table's entries have the wrong size"},
    {"symbol_table_past_segment", "the symbol table lies outside the loaded file"},
    {"symbol_name_outside_strings", "a symbol's name lies outside the string table"},
    {"symbol_outside_segments", "a symbol lies outside the loaded file"},
    {"function_in_writable_data", "a function symbol lies outside the code"},
    {"no_hash_table", "no symbol hash table"},
    {"gnu_hash_past_segment", "the GNU hash table lies outside the loaded file"},
    {"gnu_hash_no_buckets", "the GNU hash table has no buckets"},
    {"gnu_hash_bloom_size", "the GNU hash table's Bloom filter size is not a power of two"},
    {"gnu_hash_bloom_shift", "the GNU hash table's Bloom shift is too large"},
    {"gnu_hash_buckets_past_segment", "the GNU hash table's buckets lie outside the loaded file"},
    {"gnu_hash_bucket_before_first", "a GNU hash bucket starts before the hashed symbols"},
    {"gnu_hash_chain_without_end", "a GNU hash chain has no end in the loaded file"},
    {"sysv_hash_past_segment", "the SysV hash table lies outside the loaded file"},
    {"sysv_hash_no_buckets", "the SysV hash table has no buckets"},
    {"sysv_hash_entry_past_chains", "a SysV hash entry names a symbol past the end of its chains"},
    {"rela_past_segment", "the RELA relocations lie outside the loaded file"},
    {"rela_without_entry_size", "the RELA relocations have the wrong entry size"},
    {"rela_without_size", "the RELA relocations have no size"},
    {"rela_empty_without_entry_size", "the RELA relocations have the wrong entry size"},
    {"rela_into_code", "a RELA relocation writes outside the writable data"},
    {"rela_relative_outside", "a RELA relocation points outside the loaded file"},
    {"rela_symbol_outside_table", "a RELA relocation's symbol lies outside the symbol table"},
    {"relative_count_past_table", "the relative relocation count is larger than the table"},
    {"relative_count_over_other_kind",
     "the relative relocation count covers a relocation of another kind"},
    {"rel_without_entry_size", "the REL relocations have the wrong entry size"},
    {"rel_into_code", "a REL relocation writes outside the writable data"},
    {"plt_of_unknown_kind", "the procedure linkage relocations are of no kind this machine uses"},
    {"plt_of_other_kind", "the procedure linkage relocations are of no kind this machine uses"},
    {"plt_without_kind", "the procedure linkage relocations are given in part"},
    {"plt_kind_without_table", "the procedure linkage relocations are given in part"},
    {"plt_past_segment", "the procedure linkage relocations lie outside the loaded file"},
    {"plt_into_code", "a procedure linkage relocation writes outside the writable data"},
    {"relr_without_entry_size", "the RELR relocations have the wrong entry size"},
    {"relr_past_segment", "the RELR relocations lie outside the loaded file"},
    {"relr_address_in_code", "a RELR address lies outside the writable data"},
    {"relr_bitmap_past_segment", "a RELR bitmap reaches outside the writable data"},
    {"verdef_without_versym", "versions without a symbol version table"},
    {"verdef_past_segment", "a version definition lies outside the loaded file"},
    {"verdef_revision", "a version definition of an unknown revision"},
    {"verdef_name_outside_strings", "a version definition's name lies outside the string table"},
    {"verdef_aux_past_segment", "a version definition's name entry lies outside the loaded file"},
    {"versym_past_segment", "the symbol version table lies outside the loaded file"},
    {"versym_unknown_version", "a symbol names a version that is not there"},
    {"section_headers_past_file_end", "the section header table reaches past the end of the file"},
};

// The error texts quote the path just as it was given to the host, so the load and the expected
// message must both take it from here.
std::string file_of(const Case& c) {
  return std::string(TESMOR_CRAFTED_MODULES_DIR) + "/crafted_" + c.name + ".so";
}

// What loading the file says: its reason, or that the loaded file has no
// open function.
std::string expected_error(const Case& c) {
  const std::string file = file_of(c);
  if (!c.reason) {
    // The open function is named after the file without its folder and extension: for the case
    // rel, crafted_rel.so must be missing iopen_crafted_rel. Getting this far shows that the check
    // and the system loader both accepted the file.
    return "module '" + file + "' has no open function iopen_crafted_" + c.name;
  }
  // The text is compared whole, so a change to the wording, the quotes or the prefix in the host
  // has to be made here as well.
  return "cannot load module '" + file + "': " + c.reason;
}

class CraftedModuleFile : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(__x86_64__) && !defined(__aarch64__)
    // Skipping in SetUp keeps the test bodies from running, so on other machines an absent folder
    // does not surface as an exception from directory_iterator.
    GTEST_SKIP() << "no crafted module files for this machine";
#endif
  }
};

// Comparing two sets checks both directions: a file without a table entry fails just like an entry
// without a file, and so does a stale file left in the folder. The sets also remove any dependence
// on the order in which the directory is listed.
TEST_F(CraftedModuleFile, EveryFileIsThere) {
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(TESMOR_CRAFTED_MODULES_DIR)) {
    if (entry.path().extension() == ".so") written.insert(entry.path().stem().string());
  }
  std::set<std::string> named;
  for (const Case& c : kCases) named.insert(std::string("crafted_") + c.name);
  EXPECT_EQ(written, named);
}

// Each refusal names its own field: no two faults share a reason but those
// that are one field made wrong in two ways.
TEST_F(CraftedModuleFile, EachFaultHasItsOwnReason) {
  // Each of these repeats the reason of another entry: plt_kind_without_table that of
  // plt_without_kind, plt_of_other_kind that of plt_of_unknown_kind, and
  // rela_empty_without_entry_size that of rela_without_entry_size. A new entry that shares a
  // reason on purpose has to be listed here too.
  const std::set<std::string> second_ways = {"plt_kind_without_table", "plt_of_other_kind",
                                             "rela_empty_without_entry_size"};
  std::set<std::string> reasons;
  std::size_t faults = 0;
  for (const Case& c : kCases) {
    if (!c.reason || second_ways.count(c.name)) continue;
    // Every remaining fault is counted, but the set keeps a repeated text once. Two faults with
    // the same reason therefore leave reasons smaller than faults, and the final comparison fails.
    ++faults;
    reasons.insert(c.reason);
  }
  EXPECT_EQ(reasons.size(), faults);
}

TEST_F(CraftedModuleFile, EachIsRefusedWithItsReasonOrLoaded) {
  for (const Case& c : kCases) {
    // A new state for each file keeps a module or an error message left by one from reaching the
    // next. Only the null check is fatal, since the calls below need a state; the other checks let
    // the loop go on, so the state is freed and one run reports every wrong case.
    i_State* state = ihost_new();
    ASSERT_NE(state, nullptr);
    // -1 is right for the accepted files too, because they have no open function. The message
    // checked next is what tells an accepted file from a refused one.
    EXPECT_EQ(ihost_load(state, file_of(c).c_str()), -1) << c.name;
    EXPECT_EQ(std::string(ihost_error(state)), expected_error(c)) << c.name;
    ihost_free(state);
  }
}

TEST_F(CraftedModuleFile, TheCommandLineHostRefusesEachCleanly) {
  for (const Case& c : kCases) {
    tesmor_support::ChildOptions options;
    // The child is given a script line to work on, so the empty output checked below also shows
    // that the host stopped at the failed load and printed nothing for the script.
    options.input = "tesmor.getraws(100, 45, 2)\n";
    // A damaged table could send a loader into an endless loop, so timeout kills the host after 60
    // seconds. A run ended that way does not give status 2, so a hang becomes a failed case and
    // not a stalled test.
    const tesmor_support::ChildResult r = tesmor_support::run_child(
        {"timeout", "-s", "KILL", "60", TESMOR_RUN_PATH, "-m", file_of(c), "-"}, options);
    // Checked ahead of the status so that a crash is reported with its signal number, and not
    // merely as a wrong status.
    EXPECT_TRUE(r.exited) << c.name << ": ended by signal " << r.signal;
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    // The whole of the error output must match, final newline included, so a second message or a
    // stray warning from the loader fails the case.
    EXPECT_EQ(r.err, "tesmor-run: " + expected_error(c) + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace
