// Many documents repaired at the same time, under options shared by every thread, give
// what each gives alone.
#include "api_support.h"

#include <barrier>
#include <thread>

namespace {

constexpr int Threads = 16;
constexpr int Rounds = 2; // each thread repairs every page under every option set this often

// Settings that reach different parts of the engine: the defaults; indentation, wrapping,
// style rules and XHTML, with tags declared in the shared options (each document adds the
// unknown ones it meets to a dictionary of its own); word-processor clean-up with the JSON
// report and UTF-8.
const Settings SharedSettings[] = {
    {},
    {{"indent", "auto"}, {"wrap", "50"}, {"clean", "yes"}, {"output-xhtml", "yes"},
     {"new-blocklevel-tags", "section, article"}, {"new-inline-tags", "o:p, st1:place"}, {"force-output", "yes"}},
    {{"word-2000", "yes"}, {"logical-emphasis", "yes"}, {"char-encoding", "utf8"}, {"report-format", "json"},
     {"uppercase-tags", "yes"}, {"force-output", "yes"}},
};

struct Page {
    std::string path, text;
};

TEST(Threads, EveryResultIsTheSerialOne)
{
    std::vector<Page> pages;
    for (const std::string &path : TestPages())
        pages.push_back({path, ReadFile(path)});
    ASSERT_GE(pages.size(), 5u);
    std::vector<OptionsPtr> options;
    for (const Settings &s : SharedSettings)
        options.push_back(MakeOptions(s));
    const size_t jobs = options.size() * pages.size(); // job j: page j % pages, set j / pages
    auto jobName = [&](size_t j) {
        return pages[j % pages.size()].path + " under option set " + std::to_string(j / pages.size());
    };

    // The threads go first, so that whatever the engine sets up on first use is set up
    // while they race.
    std::barrier start(Threads);
    std::vector<std::vector<std::pair<size_t, Outcome>>> results(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; t++) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (size_t n = 0; n < Rounds * jobs; n++) {
                // Each thread starts at a different job, so that different pages and
                // option sets are repaired side by side.
                size_t j = (n + (size_t)t * 5) % jobs;
                const Page &p = pages[j % pages.size()];
                const zelno_options *opt = options[j / pages.size()].get();
                // Half the repairs read the file, half the bytes in memory.
                results[t].emplace_back(j, (n + t) % 2 ? Take(zelno_repair_file(opt, p.path.c_str()))
                                                       : RepairText(opt, p.text, p.path.c_str()));
            }
        });
    }
    for (std::thread &th : threads)
        th.join();

    // What each page gives alone, under each option set.
    std::vector<Outcome> serial(jobs);
    for (size_t j = 0; j < jobs; j++) {
        const Page &p = pages[j % pages.size()];
        serial[j] = RepairText(options[j / pages.size()].get(), p.text, p.path.c_str());
        ASSERT_FALSE(serial[j].report.empty()) << jobName(j);
    }
    // The sets must give different results for the comparison to tell which options a
    // thread used.
    for (size_t a = 0; a < options.size(); a++)
        for (size_t b = a + 1; b < options.size(); b++) {
            size_t differ = 0;
            for (size_t p = 0; p < pages.size(); p++)
                differ += !(serial[a * pages.size() + p] == serial[b * pages.size() + p]);
            EXPECT_GT(differ, pages.size() / 2) << "option sets " << a << " and " << b;
        }

    for (int t = 0; t < Threads; t++) {
        ASSERT_EQ(results[t].size(), Rounds * jobs);
        size_t wrong = 0;
        std::string first;
        for (const auto &[j, o] : results[t])
            if (!(o == serial[j]) && wrong++ == 0)
                first = jobName(j) + ": " + ::testing::PrintToString(o) + ", alone " +
                        ::testing::PrintToString(serial[j]);
        EXPECT_EQ(wrong, 0u) << "thread " << t << ", first " << first;
    }
}

} // namespace
