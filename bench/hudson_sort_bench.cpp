// The sort and the reply chains of a Hudson base of 60,000 headers: the last
// 32,000 (all that message numbers up to 32767 leave room for after the old
// ones) sorted by board, subject and date and renumbered, the chains of all
// 60,000 linked, and the three files rewritten and put in place; and the
// chains alone, linked in place. Two bases: 50 boards with
// 3,000 topics and their replies, as a busy BBS holds them, and one board
// whose every subject differs, where a chain search that walks back through
// the board would take quadratic time. Figures: time per run and headers per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "msgbase/hudson_files.h"
#include "msgbase/hudson_sort.h"
#include "shared/config.h"
#include "shared/crc32.h"
#include "shared/kludges.h"
#include "shared/screen.h"
#include "shared/text_field.h"
#include "support/temp_dir.h"

namespace {

constexpr int HEADERS = 60000;
constexpr int NEW_HEADERS = 32000;
constexpr int FIRST_NEW = HEADERS - NEW_HEADERS;
// The old headers repeat the numbers 1..OLD_NUMBERS; the new ones follow.
constexpr int OLD_NUMBERS = 32767 - NEW_HEADERS;

class SilentScreen : public ScreenSink {
public:
    int rows() override { return 25; }
    void showLine(int, std::string_view, std::uint8_t) override {}
    void rowFinished(int, std::string_view) override {}
    void scrollUp() override {}
    void clear() override {}
    void hideCursor() override {}
    void restoreCursor(int, int) override {}
};

enum class Shape { ManyBoards, OneBoardAllDistinct };

// Header i of the base, dated over two months; every other
// header carries the sort cache, as this system writes it for short subjects.
HudsonMsgHeader makeHeader(int i, Shape shape) {
    HudsonMsgHeader header{};
    int number = i < FIRST_NEW ? i % OLD_NUMBERS + 1 : OLD_NUMBERS + 1 + (i - FIRST_NEW);
    header.msgNum = static_cast<std::int16_t>(number);
    header.board = shape == Shape::ManyBoards ? static_cast<std::uint8_t>(i % 50 + 1) : 1;
    int day = (i * 7919) % 59, minute = (i * 31) % 1440;
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d", minute / 60, minute % 60);
    setPascalText(header.postTime, stamp);
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-96", day / 30 + 1, day % 30 + 1);
    setPascalText(header.postDate, stamp);
    setPascalText(header.whoTo, "All");
    setPascalText(header.whoFrom, "A Writer");
    std::string subject;
    if (shape == Shape::ManyBoards) {
        subject = (i % 3 ? "Re: " : "") + std::string("Topic ") + static_cast<char>('A' + i % 26) +
                  static_cast<char>('a' + (i / 26) % 26) + static_cast<char>('a' + (i / 676) % 5);
    } else {
        subject = std::string("Subject ") + static_cast<char>('A' + i % 26) + static_cast<char>('a' + (i / 26) % 26) +
                  static_cast<char>('a' + (i / 676) % 26) + static_cast<char>('a' + (i / 17576) % 26);
    }
    setPascalText(header.subject, subject);
    if (i % 2 == 0) {
        HudsonSortCache cache{};
        cache.subjectKey = crc32SubjectKey(skipReplyPrefix(subject));
        cache.messageTime = makeTime(96, day / 30 + 1, day % 30 + 1, minute / 60, minute % 60, 0);
        storeSortCache(header, cache);
    }
    return header;
}

struct BenchBase {
    explicit BenchBase(Shape shape) {
        config = ConfigRecord{};
        setFieldText(config.messageBasePath, dir.path());
        screenSetSink(&screen);
        screenInit();
        std::vector<HudsonMsgHeader> headers;
        for (int i = 0; i < HEADERS; ++i) headers.push_back(makeHeader(i, shape));
        headerBytes.assign(reinterpret_cast<const char*>(headers.data()), headers.size() * sizeof(HudsonMsgHeader));
        std::vector<HudsonMsgIndex> index;
        std::string toIndex;
        for (const HudsonMsgHeader& header : headers) {
            index.push_back({header.msgNum, header.board});
            toIndex.append(header.whoTo, sizeof header.whoTo);
        }
        indexBytes.assign(reinterpret_cast<const char*>(index.data()), index.size() * sizeof(HudsonMsgIndex));
        toIndexBytes = toIndex;
        HudsonMsgInfo info{};
        info.lowMsg = 1;
        info.highMsg = 32767;
        infoBytes.assign(reinterpret_cast<const char*>(&info), sizeof info);
    }
    ~BenchBase() { screenSetSink(nullptr); }
    void restore() const {
        dir.write("MSGHDR.BBS", headerBytes);
        dir.write("MSGIDX.BBS", indexBytes);
        dir.write("MSGTOIDX.BBS", toIndexBytes);
        dir.write("MSGINFO.BBS", infoBytes);
    }

    TempDir dir;
    SilentScreen screen;
    std::string headerBytes, indexBytes, toIndexBytes, infoBytes;
};

void runSort(benchmark::State& state, Shape shape, std::uint16_t options) {
    BenchBase base(shape);
    HudsonBase lock;
    for (auto _ : state) {
        state.PauseTiming();
        base.restore();
        config.msgBaseOptions = options;
        state.ResumeTiming();
        sortAndLinkHudson(lock, FIRST_NEW, 0);
    }
    if ((options & MB_SORT_NEW) && base.dir.read("MSGHDR.BBS") == base.headerBytes)
        state.SkipWithError("the base was not sorted");
    state.counters["headers/s"] =
        benchmark::Counter(static_cast<double>(HEADERS) * state.iterations(), benchmark::Counter::kIsRate);
}

constexpr std::uint16_t SORT_AND_LINK = MB_SORT_NEW | MB_SORT_USE_SUBJECT | MB_UPDATE_REPLY_CHAINS;

void BM_SortAndLinkManyBoards(benchmark::State& state) { runSort(state, Shape::ManyBoards, SORT_AND_LINK); }
void BM_SortAndLinkOneBoardAllDistinct(benchmark::State& state) {
    runSort(state, Shape::OneBoardAllDistinct, SORT_AND_LINK);
}
void BM_LinkOnlyManyBoards(benchmark::State& state) { runSort(state, Shape::ManyBoards, MB_UPDATE_REPLY_CHAINS); }
void BM_LinkOnlyOneBoardAllDistinct(benchmark::State& state) {
    runSort(state, Shape::OneBoardAllDistinct, MB_UPDATE_REPLY_CHAINS);
}

BENCHMARK(BM_SortAndLinkManyBoards)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SortAndLinkOneBoardAllDistinct)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkOnlyManyBoards)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LinkOnlyOneBoardAllDistinct)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
