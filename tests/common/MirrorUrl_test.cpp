#include "common/MirrorUrl.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/HttpClient.h"

namespace ombrelta {
namespace {

using Bases = std::vector<std::string>;

TEST(MirrorUrlTest, KeyValuesGiveTheirBasesOrNone) {
    const struct {
        std::string value;
        Bases bases;
    } rows[] = {
        {"", {}},
        {"http://cdn.example", {"http://cdn.example"}},
        {"https://a.example/game/,HTTP://b.example:8080",
         {"https://a.example/game", "HTTP://b.example:8080"}},
        {"http://a,http://b,http://c,http://d", {"http://a", "http://b", "http://c", "http://d"}},
        {"http://a,http://b,http://c,http://d,http://e", {}},
        {"ftp://a.example", {}},
        {"http://a.example,", {}},
        {"http://a.example, http://b.example", {}},
        {"http://user:secret@a.example", {}},
        {"http://user@a.example", {}},
        {"http://", {}},
        {"http:///path", {}},
        {"http://a.example/?x=1", {}},
        {"http://a.example/#top", {}},
        {"cdn.example", {}},
        {"http://a\tb", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        EXPECT_EQ(ParseMirrorBases(row.value), row.bases);
    }
}

TEST(MirrorUrlTest, ObjectsAreNamedByEncodedNameOrLowerCaseDigest) {
    const std::string md5 = "0123456789ABCDEFabcdef0123456789";
    const std::string notHex = "g123456789ABCDEFabcdef0123456789";
    const struct {
        std::string what;
        std::string url;
        std::string expected;
    } rows[] = {
        {"plain name", PatchObjectUrl("http://m", "patch-0001.zip"), "http://m/patches/patch-0001.zip"},
        {"unreserved kept", PatchObjectUrl("http://m", "a-b.c_d~e"), "http://m/patches/a-b.c_d~e"},
        {"reserved encoded", PatchObjectUrl("http://m", "a b+c%d/e?#&"), "http://m/patches/a%20b%2Bc%25d%2Fe%3F%23%26"},
        {"UTF-8 bytes", PatchObjectUrl("http://m", "\xC3\xA9t\xC3\xA9.zip"), "http://m/patches/%C3%A9t%C3%A9.zip"},
        {"digest lowered", FileObjectUrl("https://m/x", md5), "https://m/x/md5/0123456789abcdefabcdef0123456789"},
        {"digest too short", FileObjectUrl("http://m", md5.substr(1)), ""},
        {"digest not hex", FileObjectUrl("http://m", notHex), ""},
        {"host of a base", MirrorHost("https://cdn.example:8443/game"), "cdn.example:8443"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.url, row.expected);
    }
}

TEST(MirrorUrlTest, AnAnswerHeadIsHeldToWhatWasAsked) {
    const struct {
        std::string what;
        HttpHead head;
        ObjectRange range;
        bool usable;
    } rows[] = {
        {"whole", {200, 10, std::nullopt, std::nullopt}, {0, 10, 10}, true},
        {"whole, identity", {200, 10, std::nullopt, "Identity"}, {0, 10, 10}, true},
        {"whole, gzip", {200, 10, std::nullopt, "gzip"}, {0, 10, 10}, false},
        {"whole as 206", {206, 10, "bytes 0-9/10", std::nullopt}, {0, 10, 10}, false},
        {"not found", {404, 10, std::nullopt, std::nullopt}, {0, 10, 10}, false},
        {"no length", {200, std::nullopt, std::nullopt, std::nullopt}, {0, 10, 10}, false},
        {"longer", {200, 11, std::nullopt, std::nullopt}, {0, 10, 10}, false},
        {"range", {206, 6, "bytes 4-9/10", std::nullopt}, {4, 10, 10}, true},
        {"range answered whole", {200, 10, std::nullopt, std::nullopt}, {4, 10, 10}, false},
        {"range of another size", {206, 6, "bytes 4-9/12", std::nullopt}, {4, 10, 10}, false},
        {"range without Content-Range", {206, 6, std::nullopt, std::nullopt}, {4, 10, 10}, false},
        {"inner range", {206, 3, "bytes 4-6/10", std::nullopt}, {4, 7, 10}, true},
        {"first bytes", {206, 3, "bytes 0-2/10", std::nullopt}, {0, 3, 10}, true},
        {"first bytes answered whole", {200, 10, std::nullopt, std::nullopt}, {0, 3, 10}, false},
        {"inner range answered to the end", {206, 6, "bytes 4-9/10", std::nullopt}, {4, 7, 10}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(!HeadFault(row.head, row.range).has_value(), row.usable);
    }
    EXPECT_EQ(RangeValue({4, 10, 10}), "bytes=4-9");
    EXPECT_EQ(RangeValue({0, 3, 10}), "bytes=0-2");
}

}  // namespace
}  // namespace ombrelta
