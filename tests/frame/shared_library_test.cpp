// The shipped library as a caller outside sees it.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "tuvikDll.h"
#include "frame/exports.h"

// Declared with C linkage and defined outside this file; the last test expects it to return major
// version 4.
extern "C" int tuvik_c_caller_version_major(void);

namespace tuvik::test {
namespace {

// TUVIK_DLL points the suite at another build of the library (CI runs it
// against a plain, preset-less build).
const char* LibraryPath() {
    const char* path = std::getenv("TUVIK_DLL");
    // An unset or empty variable falls back to the path fixed at build time.
    return path && *path ? path : TUVIK_DLL_PATH;
}

class SharedLibrary : public testing::Test {
protected:
    // RTLD_NOW binds every symbol at load time, so an unresolved one fails dlopen instead of a
    // later call; on failure handle stays null, which each test asserts first.
    static void SetUpTestSuite() { handle = dlopen(LibraryPath(), RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (handle) dlclose(handle);
    }
    template <typename F>
    static F* Get(const char* name) {
        // dlsym returns null for a name the library lacks; the tests check that before calling.
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
    static inline void* handle = nullptr;
};

// Names of the defined, global symbols of the library's dynamic symbol table.
std::set<std::string> ExportedNames(void* handle) {
    link_map* map = nullptr;
    // The link map's l_ld is the library's dynamic section, which holds the symbol table, string
    // table and hash tables.
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    size_t count = 0;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_SYMTAB) symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        // The second word of a DT_HASH table is nchain, which equals the number of dynamic
        // symbols.
        if (d->d_tag == DT_HASH) count = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr)[1];
        // A GNU hash table records no symbol count, so it is walked only when no DT_HASH table was
        // seen.
        if (d->d_tag == DT_GNU_HASH && count == 0) {
            // Walk the GNU hash chains to the highest symbol index.
            const uint32_t* h = reinterpret_cast<const uint32_t*>(d->d_un.d_ptr);
            // The header holds the bucket count, the index of the first hashed symbol and the
            // number of bloom words.
            const uint32_t buckets = h[0], offset = h[1], bloom = h[2];
            // Each bloom word is address-sized, that is sizeof(Addr)/4 32-bit words, and the
            // buckets follow the bloom words.
            const uint32_t* bucket = h + 4 + bloom * (sizeof(ElfW(Addr)) / 4);
            const uint32_t* chain = bucket + buckets;
            uint32_t last = 0;
            // The largest bucket value is the first symbol of the last chain; that chain ends at
            // the entry whose low bit is set, and its index plus 1 is the symbol count.
            for (uint32_t i = 0; i < buckets; ++i) last = std::max(last, bucket[i]);
            if (last >= offset) {
                while ((chain[last - offset] & 1) == 0) ++last;
            }
            count = last + 1;
        }
    }
    std::set<std::string> names;
    // Index 0 is the reserved null symbol.
    for (size_t i = 1; i < count; ++i) {
        const ElfW(Sym)& s = symbols[i];
        // Undefined imports and local symbols are dropped, leaving only the names the library
        // defines for others.
        if (s.st_shndx != SHN_UNDEF && ELF64_ST_BIND(s.st_info) != STB_LOCAL) names.insert(strings + s.st_name);
    }
    return names;
}

TEST_F(SharedLibrary, ExportsExactlyTheListedNames) {
    ASSERT_NE(handle, nullptr) << dlerror();
    std::set<std::string> expected;
    for (int i = 0; i < kDispatchRowCount; ++i) expected.insert(kExportRows[i].name);
    // Set equality fails both on a missing export and on an extra one.
    EXPECT_EQ(ExportedNames(handle), expected);
}

TEST_F(SharedLibrary, BindsPxAndAnswersThroughItsSlots) {
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"zubiGetLibVersion", "zubjGetLibVersion", "zubsGetLibVersion"}) {
        auto get = Get<const VersionRecord*()>(name);
        ASSERT_NE(get, nullptr) << name;
        // All three version getters must report the build code "px".
        EXPECT_STREQ(get()->buildCode, "px") << name;
    }
    EXPECT_STREQ(Get<const VersionRecord*()>("zubsGetLibVersion")()->buildDate, "Jul 19 2004");

    auto copy = Get<Status(const uint8_t*, uint8_t*, int32_t)>("zubsCopy_8u");
    ASSERT_NE(copy, nullptr);
    const uint8_t src[5] = {1, 2, 3, 4, 5};
    // The sixth byte, 0xEE, shows whether the copy wrote more than the 5 bytes asked for.
    uint8_t dst[6] = {0, 0, 0, 0, 0, 0xEE};
    EXPECT_EQ(copy(src, dst, 5), StatusOk);
    EXPECT_EQ(std::memcmp(src, dst, 5), 0);
    EXPECT_EQ(dst[5], 0xEE);
    // A null source must give StatusNullPointer.
    EXPECT_EQ(copy(nullptr, dst, 5), StatusNullPointer);

    auto alloc = Get<uint8_t*(int32_t)>("zubsMalloc_8u");
    auto release = Get<void(void*)>("zubsFree");
    uint8_t* block = alloc(100);
    ASSERT_NE(block, nullptr);
    // Blocks from the loaded library keep the 32-byte alignment checked in the allocator tests.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
    release(block);
}

// A float argument in a vector register and arguments on the stack arrive
// through the stubs untouched.
TEST_F(SharedLibrary, PassesFloatAndStackArgumentsThroughItsSlots) {
    ASSERT_NE(handle, nullptr) << dlerror();
    auto mul = Get<Status(float, float*, int32_t, int32_t, int32_t)>("zubiMulC_32f_C1IR");
    ASSERT_NE(mul, nullptr);
    float values[3] = {1.5f, -2.0f, 0.25f};
    // The step of 12 bytes is 3 floats; 1.5, -2 and 0.25 times 4 give 6, -8 and 1.
    EXPECT_EQ(mul(4.0f, values, 12, 3, 1), StatusOk);
    EXPECT_EQ(values[0], 6.0f);
    EXPECT_EQ(values[1], -8.0f);
    EXPECT_EQ(values[2], 1.0f);

    // With ten integer and pointer arguments, an ABI that passes six in registers, as x86-64
    // System V does, puts the last four on the stack.
    auto border = Get<Status(const int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, int32_t, int32_t)>(
        "zubiCopyReplicateBorder_32s_C1R");
    ASSERT_NE(border, nullptr);
    const int32_t src[2] = {7, 9};
    int32_t dst[2][4] = {};
    // The 2 x 1 source {7, 9} goes to row 1, column 1 of a 4 x 2 destination with steps of 8 and
    // 16 bytes; the border replicates its edges, so both rows read 7, 7, 9, 9.
    EXPECT_EQ(border(src, 8, 2, 1, &dst[0][0], 16, 4, 2, 1, 1), StatusOk);
    const int32_t expected[2][4] = {{7, 7, 9, 9}, {7, 7, 9, 9}};
    EXPECT_EQ(std::memcmp(dst, expected, sizeof dst), 0);
    // A left border of 3 plus a source width of 2 exceeds the destination width of 4.
    EXPECT_EQ(border(src, 8, 2, 1, &dst[0][0], 16, 4, 2, 0, 3), StatusBadSize) << "left checked from the stack";
}

// Binding reads only tables fixed at link time, so it works whichever order
// the linker gives the objects' initialisers.
class LinkOrder : public testing::TestWithParam<const char*> {};

TEST_P(LinkOrder, BindsPxWhateverTheOrderOfTheObjects) {
    // Each parameter is a separate build of the library; the test opens and closes its own handle,
    // separate from the fixture's.
    void* library = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : {"zubiGetLibVersion", "zubjGetLibVersion", "zubsGetLibVersion"}) {
        auto get = reinterpret_cast<const VersionRecord* (*)()>(dlsym(library, name));
        ASSERT_NE(get, nullptr) << name;
        EXPECT_STREQ(get()->buildCode, "px") << name;
    }
    auto copy = reinterpret_cast<Status (*)(const uint8_t*, uint8_t*, int32_t)>(dlsym(library, "zubsCopy_8u"));
    ASSERT_NE(copy, nullptr);
    // StatusNullPointer shows that the call reached a function body through its slot.
    EXPECT_EQ(copy(nullptr, nullptr, 1), StatusNullPointer);
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Libraries, LinkOrder, testing::Values(TUVIK_DLL_ENTRY_FIRST, TUVIK_DLL_ENTRY_LAST),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Index 0 is TUVIK_DLL_ENTRY_FIRST, which gives the test its readable
                             // name.
                             return std::string(info.index == 0 ? "EntryObjectsFirst" : "EntryObjectsLast");
                         });

TEST_F(SharedLibrary, LinksIntoACProgram) { EXPECT_EQ(tuvik_c_caller_version_major(), 4); }

}  // namespace
}  // namespace tuvik::test
