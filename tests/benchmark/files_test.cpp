/*
 * Checks how benchmark runs are written to and read from disk: the CSV and JSON exports, the saved
 * file, the summary list and loading by name. Expected files are mostly built with the same writer
 * that the code uses, so these tests compare whole contents, while the CSV test spells out its
 * rows by hand. Listing quietly skips what it cannot read, whereas loading reports an error. The
 * fixture supplies the data folder that saving, listing and loading share.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "benchmark/run_export.h"
#include "benchmark/files.h"
#include "support/test_support.h"

using namespace vk;
using namespace vk::test;

namespace {

// Builds a run with just enough to tell it from others. Each name becomes a result whose other
// fields keep their defaults, and an empty list gives a run without results.
BenchRun run_at(std::int64_t created, std::vector<std::string> engines, std::string video = "v.mp4") {
    BenchRun run;
    run.created_at_ms = created;
    run.video_name = std::move(video);
    run.language = "ja";
    for (auto& e : engines) {
        BenchResult r;
        r.engine_name = std::move(e);
        run.results.push_back(std::move(r));
    }
    return run;
}

class BenchFilesTest : public InstallTest {};

}  // namespace

TEST(BenchExport, CsvCells) {
    struct Case {
        const char* text;
        const char* cell;
    };
    // A cell is always quoted, with inner quotes doubled. A text that starts with =, +, -, @, tab
    // or carriage return also gets a leading apostrophe, which keeps a spreadsheet from reading it
    // as a formula. Only the very first character counts: " =x" and "a=b" are left as they are.
    const Case cases[] = {
        {"", R"("")"},          {"a,b\nc", "\"a,b\nc\""}, {R"(say "hi")", R"("say ""hi""")"},
        {"=1+2", R"("'=1+2")"}, {"-x", R"("'-x")"},       {"+x", R"("'+x")"},
        {"@x", R"("'@x")"},     {"\tx", "\"'\tx\""},      {"\rx", "\"'\rx\""},
        {" =x", R"(" =x")"},    {"a=b", R"("a=b")"},      {"\"=x", R"("""=x")"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_cell(c.text), c.cell) << c.text;
}

TEST(BenchExport, CsvTable) {
    BenchRun run;
    std::string empty = bench_run_to_csv(run);
    // 3 bytes of byte order mark plus 225 of header. A run without results exports just these.
    EXPECT_EQ(empty.size(), 228u);
    EXPECT_EQ(empty, "\xEF\xBB\xBF" + std::string(BENCH_CSV_HEADER));

    // The first row has measured values and the second leaves most unset. An unset number is
    // written as 미측정, while a measured 0, as in `ts_matched`, stays 0.
    BenchResult a;
    a.engine_name = "Whisper \"L\"";
    a.device = "cuda";
    a.ok = true;
    a.text = "=첫 줄\n둘째, 줄";
    a.wall_s = 1;
    a.audio_s = 2.0005;  // a little above 2.0005 in binary
    a.load_s = 0.0625;   // exactly halfway at 3 decimals: ties to even
    a.rtf_total = 0.25;
    // Whole-number columns round ties to even: 2.5 becomes 2, 3.5 becomes 4, and the 12.5 below
    // becomes 12.
    a.vram_peak_mb = 2.5;
    a.ram_peak_mb = 3.5;
    a.gpu = "RTX";
    a.cer = 0.12345;
    a.ts_start_mae_ms = 12.5;
    a.ts_end_mae_ms = 0.4;
    a.ts_matched = 0;
    a.speakers = 0;
    a.diarization_supported = true;
    a.timestamps_kind = "단어/문자";
    BenchResult b;
    b.engine_name = "N";
    b.device = "cpu";
    b.error = "실패, \"원인\"";
    // Numbers are written unquoted and without the apostrophe, so this is -0.500, while the text
    // "-" in the next field becomes "'-".
    b.wall_s = -0.5;
    b.timestamps_kind = "-";
    b.concurrent = true;
    run.results = {a, b};
    std::string csv = bench_run_to_csv(run);
    // The speaker column has a third state: with diarization unsupported it reads 미지원 instead of
    // 미측정, as in the second row.
    EXPECT_EQ(csv, "\xEF\xBB\xBF" + std::string(BENCH_CSV_HEADER) +
                       "\"Whisper \"\"L\"\"\",\"cuda\",true,\"\",1.000,2.001,0.062,미측정,0.2500,미측정,2,4,\"RTX\","
                       "\"미측정\",0.1235,미측정,미측정,12,0,0,true,0,\"단어/문자\",false,\"'=첫 줄\n둘째, 줄\"\n"
                       "\"N\",\"cpu\",false,\"실패, \"\"원인\"\"\",-0.500,0.000,미측정,미측정,미측정,미측정,미측정,"
                       "미측정,\"미측정\",\"미측정\",미측정,미측정,미측정,미측정,미측정,미측정,false,미지원,\"'-\",true,"
                       "\"\"\n");
}

TEST_F(BenchFilesTest, ExportPathsAndForms) {
    BenchRun run = run_at(7, {"E"});
    fs::path dir = make_temp_dir("vk-export");
    const char* bad = "내보내기 경로는 절대 경로의 .json / .csv 여야 합니다.";
    // Refused are relative paths, a bare ".csv" with no stem, and names whose last extension is
    // something else or empty. "C:/x/a.csv" counts as relative because it has no leading slash.
    for (std::string p : {std::string("out.csv"), (dir / ".csv").string(), (dir / "a.csv.txt").string(),
                          (dir / "a.").string(), (dir / "a").string(), std::string("C:/x/a.csv"), std::string("")}) {
        auto st = export_bench_run(run, p);
        ASSERT_FALSE(st) << p;
        EXPECT_EQ(st.error(), bad) << p;
    }
    // A refused path must leave nothing behind.
    EXPECT_TRUE(fs::is_empty(dir));

    // Only the last extension counts, in any case: "r.json.CSV" is a CSV file.
    ASSERT_TRUE(export_bench_run(run, (dir / "r.json.CSV").string()));
    EXPECT_EQ(read_file(dir / "r.json.CSV"), bench_run_to_csv(run));
    ASSERT_TRUE(export_bench_run(run, (dir / "r.Json").string()));
    EXPECT_EQ(read_file(dir / "r.Json"), bench_run_pretty_json(run));

    auto missing = export_bench_run(run, (dir / "no" / "r.csv").string());
    ASSERT_FALSE(missing);
    // rfind from position 0 is a starts-with test. The rest of the message is the system's own
    // text, so it is left open.
    EXPECT_EQ(missing.error().rfind("파일 저장 실패 (" + (dir / "no" / "r.csv").string() + "): ", 0), 0u) << missing.error();
    // Exporting does not create missing folders.
    EXPECT_FALSE(fs::exists(dir / "no"));
    fs::remove_all(dir);
}

TEST_F(BenchFilesTest, SavesUnderItsCreationTime) {
    BenchRun run = run_at(0, {"A"});
    ASSERT_TRUE(save_bench_run(run));
    std::string bytes = read_file(data() / "benchmarks" / "bench_0.json");
    EXPECT_EQ(bytes, bench_run_pretty_json(run));
    // The file starts at its brace and ends at its brace: no byte order mark, no final newline and
    // no carriage returns.
    EXPECT_EQ(bytes.front(), '{');
    EXPECT_EQ(bytes.back(), '}');
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    // Written, read and written again: the same bytes.
    auto back = read_bench_run(bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(bench_run_pretty_json(*back), bytes);
    // A negative creation time is used in the name as it is.
    run.created_at_ms = -3;
    ASSERT_TRUE(save_bench_run(run));
    EXPECT_TRUE(fs::exists(data() / "benchmarks" / "bench_-3.json"));
}

TEST_F(BenchFilesTest, ListsEveryReadableRunNewestFirst) {
    EXPECT_TRUE(list_bench_summaries().empty());
    // Listing must not create the folder as a side effect. A plain file in its place also gives an
    // empty list and no error.
    EXPECT_FALSE(fs::exists(data() / "benchmarks"));
    write_file(data() / "benchmarks", "not a folder");
    EXPECT_TRUE(list_bench_summaries().empty());
    fs::remove(data() / "benchmarks");

    fs::path dir = data() / "benchmarks";
    // A folder with a .json name has to be skipped too. Of the files below, four are readable:
    // bench_1.json, copy, bench_2.json and neg.json.
    fs::create_directories(dir / "sub.json");
    write_file(dir / "bench_1.json", bench_run_pretty_json(run_at(1, {"A", "A", ""}, "영상.mp4")));
    // Neither the name nor the layout matters for the list: this file has no extension and is
    // compact JSON.
    write_file(dir / "copy", bench_run_to_json(run_at(50, {})));
    write_file(dir / "bench_2.json", bench_run_pretty_json(run_at(50, {"B"})));
    write_file(dir / "neg.json", bench_run_pretty_json(run_at(-1, {"N"})));
    write_file(dir / "empty.json", "");
    write_file(dir / "bad.json", "{");
    // A byte order mark, a missing `results` and trailing text each make a file unreadable. This
    // run and the one in tail.json carry the newest times, so either would head the list if it
    // slipped through.
    write_file(dir / "bom.json", "\xEF\xBB\xBF" + bench_run_pretty_json(run_at(99, {})));
    write_file(dir / "nores.json", R"({"schema_version":1,"created_at_ms":5,"video_name":"v","language":"ja","parallel":false})");
    write_file(dir / "tail.json", bench_run_pretty_json(run_at(98, {})) + "{}");

    auto list = list_bench_summaries();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].created_at_ms, 50);
    EXPECT_EQ(list[1].created_at_ms, 50);
    // Both runs were created at 50, and the order between equal times is left open.
    EXPECT_TRUE((list[0].file == "copy" && list[1].file == "bench_2.json") ||
                (list[0].file == "bench_2.json" && list[1].file == "copy"));
    EXPECT_EQ(list[2].file, "bench_1.json");
    EXPECT_EQ(list[2].video_name, "영상.mp4");
    EXPECT_EQ(list[2].engines, (std::vector<std::string>{"A", "A", ""}));
    EXPECT_EQ(list[3].file, "neg.json");
    EXPECT_EQ(bench_summaries_json({list[2]}),
              R"([{"file":"bench_1.json","created_at_ms":1,"video_name":"영상.mp4","engines":["A","A",""]}])");
    EXPECT_EQ(bench_summaries_json({}), "[]");
}

// A run file is UTF-8 JSON: one with other bytes in a text is refused by the reader, so those bytes
// reach neither the list nor an answer. A file far larger than any run is left out unread.
TEST_F(BenchFilesTest, RefusesFilesThatAreNotUtf8OrFarTooLarge) {
    fs::path dir = data() / "benchmarks";
    fs::create_directories(dir);
    write_file(dir / "bench_1.json", bench_run_pretty_json(run_at(1, {"A"})));
    // The writer passes the broken bytes through, so it is the reader that refuses them. The
    // position is the end of the string: with a two-space indent, the key, colon and opening quote
    // reach column 17, the eight bytes of the name column 25, and the closing quote is column 26.
    struct Case {
        const char* file;
        BenchRun run;
        const char* error;
    } cases[] = {
        {"bench_2.json", run_at(2, {"B"}, "caf\xE9.mp4"),
         "벤치마크 파일 오류: invalid unicode code point at line 4 column 26"},
        {"bench_3.json", run_at(3, {"B\xC3"}), "벤치마크 파일 오류: invalid unicode code point at line 16 column 25"},
    };
    for (const auto& c : cases) write_file(dir / c.file, bench_run_pretty_json(c.run));
    {
        // A whole run, then white space: it would read as a run if it were read at all.
        std::ofstream big(dir / "bench_4.json", std::ios::binary);
        big << bench_run_pretty_json(run_at(4, {"C"}));
        const std::string spaces(1 << 20, ' ');
        // Adds 128 MiB of spaces. The enclosing block then closes the stream, so the full size is
        // on disk before the listing looks at it.
        for (int i = 0; i < 128; ++i) big << spaces;
    }

    auto list = list_bench_summaries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].file, "bench_1.json");
    for (const auto& c : cases) {
        auto r = load_bench_run(c.file);
        ASSERT_FALSE(r) << c.file;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(BenchFilesTest, LoadsByBareNameOnly) {
    // The name passes the check even with nothing between prefix and extension, so the answer is
    // the system's error for a missing file. The load does not create the folder either.
    EXPECT_EQ(load_bench_run("bench_.json").error(), "No such file or directory (os error 2)");
    fs::path dir = data() / "benchmarks";
    EXPECT_FALSE(fs::exists(dir));
    BenchRun run = run_at(12, {"E"});
    fs::create_directories(dir);
    write_file(dir / "bench_12.json", bench_run_pretty_json(run));
    // Dots inside the name are allowed, as long as there is no separator.
    write_file(dir / "bench_..json", bench_run_pretty_json(run));
    write_file(dir / "bench_13.json", "");
    write_file(dir / "mine.json", bench_run_pretty_json(run));

    auto loaded = load_bench_run("bench_12.json");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, run);
    EXPECT_TRUE(load_bench_run("bench_..json"));
    // The prefix and extension are case-sensitive, and slashes and backslashes are refused.
    // "mine.json" exists and holds a valid run, yet it can't be loaded.
    for (const char* name : {"Bench_12.json", "bench_12.JSON", "bench_12.json ", "bench_12.json.tmp", "mine.json",
                             "bench_/../bench_12.json", "bench_\\x.json", "bench_12"}) {
        auto r = load_bench_run(name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "잘못된 파일 이름") << name;
    }
    EXPECT_EQ(load_bench_run("bench_13.json").error(), "벤치마크 파일 오류: EOF while parsing a value at line 1 column 0");
}
