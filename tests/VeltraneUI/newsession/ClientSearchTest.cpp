// The client search on the held port against a Mist client that answers by request path: each
// request waits as a job until the test releases it, so answers can come late and out of turn.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "mist/MistError.hpp"
#include "mist/MistRateBudget.hpp"
#include "newsession/MistProblemText.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace veltrane {
namespace {

// Exercises NewSessionModel's client search: the queries a text sends, merging and ordering of
// results, the cache of connected clients, name lookups, and choosing a client. SearchMist records
// each request and answers it through a function the test sets. The model's work is held on
// HeldStorePort, so nothing reaches SearchMist until a test calls release() or releaseAll(), and
// processEvents() then delivers what came back. settle() does both repeatedly, and the manual
// clock ages the cache.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

struct Asked {
    std::string path;
    std::vector<MistRequest::QueryItem> query;
};

// Searches answer by their query's value, the connected list by its path; everything is recorded.
class SearchMist final : public MistClient {
public:
    // Gives the JSON text for a request, or one of two words, "unauthorized" and "cancel", that
    // get() turns into exceptions. Unless a test sets it, every request finds nothing.
    std::function<std::string(const MistRequest&)> answer = [](const MistRequest&) { return std::string("{\"results\":[]}"); };
    std::shared_ptr<MistRateBudget> rate;
    // Mutable because get() is const but has to record.
    mutable std::vector<Asked> asked;

    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return rate; }
    MistJSON get(const MistRequest& request, std::stop_token stop) const override {
        // Recorded before the stop is looked at, so a request already cancelled is counted as
        // well.
        asked.push_back({request.path, request.query});
        if (stop.stop_requested()) throw CancellationError();
        const auto text = answer(request);
        if (text == "unauthorized") throw MistError::unauthorized();
        if (text == "cancel") throw CancellationError();
        // The decoded value is taken without a check, so an answer other than the two words has to
        // be valid JSON.
        return *MistJSON::decode(text);
    }
    std::size_t count(const std::string& part) const {
        return static_cast<std::size_t>(std::count_if(asked.begin(), asked.end(), [&](const Asked& a) {
            return a.path.find(part) != std::string::npos;
        }));
    }

private:
    std::string org_ = "org";
};

bool isConnectedRead(const MistRequest& r) { return r.path.ends_with("/stats/clients"); }
std::string value(const MistRequest& r, const std::string& name) {
    // The first item of that name counts. A missing item and one without a value both read as
    // empty, so callers cannot tell them apart.
    for (const auto& item : r.query)
        if (item.name == name) return item.value.value_or("");
    return "";
}

// An empty host leaves the hostname key out altogether, which is how the tests make a client
// without a name.
std::string record(const std::string& mac12, const std::string& host, double timestamp) {
    return "{\"mac\":\"" + mac12 + "\"" + (host.empty() ? std::string() : ",\"hostname\":\"" + host + "\"") +
           ",\"timestamp\":" + std::to_string(timestamp) + "}";
}
// Wraps the records as a search answer: two records a and b give {"results":[a,b]}, none gives an
// empty list.
std::string results(const std::vector<std::string>& records) {
    std::string text = "{\"results\":[";
    for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
    return text + "]}";
}

// The model is built on *settings and is declared last, so it is destroyed before the settings,
// port, clock and client.
struct SearchFixture : ::testing::Test {
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    std::shared_ptr<SearchMist> mist = std::make_shared<SearchMist>();
    std::shared_ptr<NewSessionModel> model;

    void SetUp() override {
        NewSessionModel::Operations operations;
        // Reads the member when called, so a test that replaces mist and runs SetUp() again gets a
        // model on the new client.
        operations.makeMist = [this] { return mist; };
        model = NewSessionModel::make(*settings, operations, clock, port);
        model->setUseMist(true);
        model->prepareMist();
        // The work prepareMist() queued runs only when released; it is finished before the site is
        // set.
        port->releaseAll();
        QCoreApplication::processEvents();
        model->setSite(MistSite{"s", "Site"});
    }
    void settle() {
        // One round is not enough: an answer can queue more work, as the connected list does when
        // it leads to name lookups. Rounds with nothing to do cost nothing, and twenty are more
        // than these tests need.
        for (int i = 0; i < 20; ++i) {
            port->releaseAll();
            QCoreApplication::processEvents();
        }
    }
    void search(const std::string& text) {
        model->setQuery(text);
        model->runSearch();
        settle();
    }
    // Keeps the order of asking and leaves out the connected list and other reads. Name lookups
    // use this path too and are included.
    std::vector<Asked> searches() const {
        std::vector<Asked> out;
        for (const auto& a : mist->asked)
            if (a.path.ends_with("/clients/search")) out.push_back(a);
        return out;
    }
};

TEST_F(SearchFixture, TheQueriesATextSends) {
    for (const char* typed : {"aa:bb:cc:dd:ee:0f", " AA-BB-CC-DD-EE-0F ", "aabbccddee0f"}) {
        SCOPED_TRACE(typed);
        mist->asked.clear();
        model->setQuery("");
        search(typed);
        const auto sent = searches();
        // A text that is a whole MAC sends one query by mac in plain lower-case hex, however it
        // was typed. Other text, as below, sends two, by hostname and then by username.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(value(MistRequest{sent[0].path, sent[0].query}, "mac"), "aabbccddee0f");
        EXPECT_EQ(value(MistRequest{sent[0].path, sent[0].query}, "limit"), "20");
        EXPECT_EQ(model->typedMAC(), mac("aa:bb:cc:dd:ee:0f"));
    }
    mist->asked.clear();
    search("laptop");
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].query.front().name, "hostname");
    EXPECT_EQ(sent[1].query.front().name, "username");
    EXPECT_EQ(model->typedMAC(), std::nullopt);
    // A dotted MAC is offered as a typed MAC.
    model->setQuery("aabb.ccdd.ee0f");
    EXPECT_EQ(model->typedMAC(), mac("aa:bb:cc:dd:ee:0f"));

    // A blank text asks nothing and clears the error.
    mist->asked.clear();
    // Sets an error first, so that its absence afterwards shows the blank search cleared it.
    model->setError("old");
    search("  \t");
    EXPECT_TRUE(mist->asked.empty());
    EXPECT_TRUE(model->results().empty());
    EXPECT_FALSE(model->error());
}

TEST_F(SearchFixture, TypingFasterThanMistAnswers) {
    mist->answer = [](const MistRequest& r) {
        if (isConnectedRead(r)) return std::string("[]");
        // True when neither query holds "olden", so the answer depends on the text asked for and
        // not on the order of asking.
        const bool old = value(r, "hostname").find("olden") == std::string::npos && value(r, "username").find("olden") == std::string::npos;
        return results({record(old ? "020000000001" : "020000000002", old ? "old" : "olden", 100)});
    };
    model->setQuery("old");
    std::stop_source first;
    // Returns with its queries still held on the port, which leaves the model searching.
    model->runSearch(first.get_token());
    EXPECT_TRUE(model->searching());
    // The text changes before Mist answers: the sheet stops the old search's task and starts a new one.
    model->setQuery("olden");
    first.request_stop();
    model->runSearch();
    EXPECT_EQ(model->searchCount(), 2);
    port->release(0); // the old search's first query answers late
    QCoreApplication::processEvents();
    // The late answer belongs to a stopped search. It may neither end the new search nor add its
    // record, which is why only "olden" is left at the end.
    EXPECT_TRUE(model->searching());
    settle();
    EXPECT_FALSE(model->searching());
    ASSERT_EQ(model->results().size(), 1u);
    EXPECT_EQ(model->results()[0].hostname, "olden");
}

TEST_F(SearchFixture, TheFiftySeenMostRecently) {
    // 73 exceeds the limit of 50 and brings the note; exactly 50 fits and brings none.
    for (int total : {73, 50}) {
        SCOPED_TRACE(total);
        mist->answer = [total](const MistRequest& r) {
            // Only the hostname query finds anything, so the match count is exactly the number of
            // records made below.
            if (isConnectedRead(r) || !value(r, "username").empty()) return std::string("[]");
            std::vector<std::string> records;
            // Later records are newer: with 73 the timestamps run from 1000 to 1072, so the first
            // result has to be 1072 although Mist lists it last.
            for (int i = 0; i < total; ++i) records.push_back(record(fmt::format("0200000000{:02x}", i), "host", 1000 + i));
            return results(records);
        };
        model->setQuery("");
        search("host");
        EXPECT_EQ(model->results().size(), 50u);
        EXPECT_EQ(model->matchCount(), total);
        EXPECT_EQ(model->results().front().timestamp, 1000 + total - 1) << "newest first";
        if (total == 73) {
            EXPECT_EQ(model->moreMatchesNote(), "Showing the 50 seen most recently of 73 matches. Type more to narrow the list.");
        } else {
            EXPECT_EQ(model->moreMatchesNote(), std::nullopt);
        }
    }
}

TEST_F(SearchFixture, ErrorsOnlyWhenEverythingFailed) {
    mist->answer = [](const MistRequest& r) {
        return isConnectedRead(r) ? std::string("[]") : std::string("unauthorized");
    };
    search("phone");
    EXPECT_FALSE(model->error()) << "the connected list answered";
    model->setQuery("");
    model->runSearch();
    // One second past the 30 s for which the connected list is kept. Without this the cached list
    // would still count as an answer and hide the failure.
    clock->advance(31);
    mist->answer = [](const MistRequest&) { return std::string("unauthorized"); };
    search("phone");
    ASSERT_TRUE(model->error());
    EXPECT_EQ(*model->error(), newsession::mistProblemText(MistError::unauthorized()));
    EXPECT_TRUE(model->results().empty());
}

TEST_F(SearchFixture, ATypedMACWithOneResultIsChosen) {
    mist->answer = [](const MistRequest& r) {
        if (isConnectedRead(r)) return std::string("[]");
        return results({record("aabbccddee0f", "Ana’s Phone", 100)});
    };
    search("AA:BB:CC:DD:EE:0F");
    ASSERT_TRUE(model->selected());
    EXPECT_EQ(model->selected()->hostname, "Ana’s Phone");
    // Choosing replaces the typed MAC in the search field with the client's name.
    EXPECT_EQ(model->query(), "Ana’s Phone");
    EXPECT_EQ(model->chosenText(), "Ana’s Phone");
    EXPECT_FALSE(model->showsResults());
    EXPECT_FALSE(model->searching());
    // The search that the chosen text starts ends at once.
    const auto before = mist->asked.size();
    // The field now holds the chosen text, so this search asks Mist nothing; otherwise each choice
    // would set off a search for the chosen name.
    model->runSearch();
    EXPECT_EQ(mist->asked.size(), before);
    // Editing the text away drops the choice.
    search("Ana");
    EXPECT_FALSE(model->chosenText());

    // Two results for the typed MAC choose nothing.
    model = nullptr;
    // Run by hand to put a new model on the same settings, port, clock and client.
    SetUp();
    mist->answer = [](const MistRequest& r) {
        if (isConnectedRead(r)) return std::string("[]");
        // The second record has no MAC but still counts as a result, so the typed address is no
        // longer the only match.
        return results({record("aabbccddee0f", "a", 100), "{\"hostname\":\"no mac\"}"});
    };
    search("aabbccddee0f");
    EXPECT_FALSE(model->selected());
    EXPECT_TRUE(model->showsResults());
}

TEST_F(SearchFixture, ConnectedClientsAreCachedForTheirLifetimeAndNamedOnce) {
    mist->answer = [](const MistRequest& r) {
        if (isConnectedRead(r)) return "[" + record("020000000001", "", 100) + "," + record("020000000002", "tv", 100) + "]";
        return results({});
    };
    search("0200");
    EXPECT_EQ(mist->count("/stats/clients"), 1u);
    // The unnamed client was looked up by MAC; nothing found, so it is stored without a name.
    ASSERT_TRUE(model->named().contains(mac("02:00:00:00:00:01")));
    EXPECT_FALSE(model->named().at(mac("02:00:00:00:00:01")).hostname);
    // A lookup that found nothing is remembered as well, or each search would ask for the same
    // address again.
    EXPECT_FALSE(model->needsName(mac("02:00:00:00:00:01")));
    const auto lookups = searches().size();
    model->setQuery("");
    model->runSearch();
    search("0200");
    EXPECT_EQ(mist->count("/stats/clients"), 1u) << "read again within 30 s";
    // Three searches so far, by hostname, username and the one lookup; the repeat brings them to
    // five.
    EXPECT_EQ(searches().size(), lookups + 2) << "the two queries again, the lookup not";
    // The searches found nothing: both clients come from the connected list, where "0200" matches
    // their addresses.
    EXPECT_EQ(model->results().size(), 2u);

    // The lifetime grows with the budget's use: 30 s, 75 s, 120 s.
    struct Case {
        int calls;
        double lifetime;
    };
    // The lifetime rises in a straight line between the budget's two marks: 3250 lies halfway from
    // 2500 to 4000, and 75 halfway from 30 to 120.
    for (const Case c : {Case{2500, 30}, Case{3250, 75}, Case{4000, 120}}) {
        SCOPED_TRACE(c.calls);
        mist->rate = std::make_shared<MistRateBudget>(2500, 4000, clock);
        for (int i = 0; i < c.calls; ++i) mist->rate->spend();
        // Puts an empty list read just now into the cache, so its age starts at zero for each row.
        model->setConnected(NewSessionModel::Connected{"s", clock->now(), {}});
        const auto reads = mist->count("/stats/clients");
        clock->advance(c.lifetime - 1);
        model->setQuery("");
        model->runSearch();
        search("0200");
        EXPECT_EQ(mist->count("/stats/clients"), reads);
        // The age now equals the lifetime exactly, and the list is read again: it serves only
        // while younger than that.
        clock->advance(1);
        model->setQuery("");
        model->runSearch();
        search("0200");
        EXPECT_EQ(mist->count("/stats/clients"), reads + 1);
    }
}

// The connected clients Mist lists without a name are looked up by MAC: each address once, and at
// most five in one search, even when Mist lists a client twice.
TEST_F(SearchFixture, EachUnnamedAddressIsLookedUpOnceAndFiveAtMost) {
    const auto unnamed = [](int n) { return record(fmt::format("0200000000{:02x}", n), "", 100); };
    struct Case {
        const char* name;
        std::vector<std::string> connected;
        std::vector<std::string> lookedUp;
    };
    // With six unnamed clients the sixth is left out. A repeated address takes none of the five
    // places: 1, 1, 2, 3, 4, 5, 6 still looks up 1 to 5.
    const std::vector<Case> cases{
        {"six unnamed clients", {unnamed(1), unnamed(2), unnamed(3), unnamed(4), unnamed(5), unnamed(6)},
         {"020000000001", "020000000002", "020000000003", "020000000004", "020000000005"}},
        {"one listed twice", {unnamed(1), record("020000000002", "tv", 100), unnamed(1)}, {"020000000001"}},
        {"one listed twice among six",
         {unnamed(1), unnamed(1), unnamed(2), unnamed(3), unnamed(4), unnamed(5), unnamed(6)},
         {"020000000001", "020000000002", "020000000003", "020000000004", "020000000005"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaced before SetUp(), which builds a new model without names remembered from the row
        // before.
        mist = std::make_shared<SearchMist>();
        SetUp();
        mist->answer = [&](const MistRequest& r) {
            if (isConnectedRead(r)) return "[" + fmt::format("{}", fmt::join(c.connected, ",")) + "]";
            return results({});
        };
        search("0200");
        std::vector<std::string> lookedUp;
        // The text "0200" is no whole MAC, so its own queries go by hostname and username; a mac
        // item marks a name lookup.
        for (const auto& asked : searches())
            for (const auto& item : asked.query)
                if (item.name == "mac") lookedUp.push_back(item.value.value_or(""));
        EXPECT_EQ(lookedUp, c.lookedUp);
    }
}

TEST_F(SearchFixture, ACancelledConnectedReadIsNotCached) {
    std::stop_source task;
    mist->answer = [&](const MistRequest& r) {
        if (!isConnectedRead(r)) return std::string("{\"results\":[]}");
        task.request_stop(); // the read is cut off as it runs
        return std::string("cancel");
    };
    model->setQuery("phone");
    model->runSearch(task.get_token());
    settle();
    // Had the cut-off read been stored, an empty list would pass for the connected clients until
    // its lifetime ran out.
    EXPECT_FALSE(model->connected());
}

TEST_F(SearchFixture, SeenAndDetailTexts) {
    struct Case {
        double age;
        std::string text;
    };
    // Each unit is cut down, not rounded: 3599 s is 59 min and 86399 s is 23 h. A time in the
    // future and one that is not a number both read as "now".
    const Case cases[] = {{59, "now"}, {60, "1 min ago"}, {3599, "59 min ago"}, {3600, "1 h ago"}, {86399, "23 h ago"},
                          {86400, "1 d ago"}, {-5, "now"}, {std::numeric_limits<double>::quiet_NaN(), "now"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MistClientSummary s;
        s.timestamp = clock->now() - c.age;
        EXPECT_EQ(model->seenText(s), c.text);
    }
    MistClientSummary ancient;
    // About 1.2e295 days, a number of 296 digits, which no integer type could hold.
    ancient.timestamp = -1e300;
    const auto text = model->seenText(ancient);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->ends_with(" d ago"));
    EXPECT_GT(text->size(), 290u) << "the days written whole, not cut by an integer";
    EXPECT_EQ(model->seenText(MistClientSummary()), std::nullopt);

    model->setAPNames({{mac("02:aa:00:00:00:01"), "Lobby"}});
    MistClientSummary s(mac("02:cc:00:00:00:01"));
    s.username = "ana";
    s.ap = mac("02:aa:00:00:00:01");
    s.ssid = "corp";
    // Each name is wrapped in Unicode isolates, U+2068 and U+2069, so that right-to-left text in
    // one cannot reorder its neighbours.
    EXPECT_EQ(model->resultDetail(s), "\u2068ana\u2069 \u00b7 \u2068Lobby\u2069 \u00b7 \u2068corp\u2069");
    s.username.reset();
    s.ap = mac("02:aa:00:00:00:09");
    // An access point without a known name is shown by its address, which gets no isolates, and
    // the missing user leaves no stray separator.
    EXPECT_EQ(model->resultDetail(s), "02:aa:00:00:00:09 \u00b7 \u2068corp\u2069");
    EXPECT_EQ(model->resultDetail(MistClientSummary()), "");
}

TEST_F(SearchFixture, TheChosenClientsRows) {
    EXPECT_TRUE(model->chosenRows().empty());
    MistClientSummary s(mac("02:cc:00:00:00:01"));
    s.band = "5";
    s.protocol = "BE";
    model->setSelected(s);
    using Rows = std::vector<std::pair<std::string, std::string>>;
    // Without stats the channel row has only the band, and the rows for access point, network and
    // BSSID are absent.
    EXPECT_EQ(model->chosenRows(), (Rows{{"Channel", "5 GHz"}, {"MAC", "02:cc:00:00:00:01"}}));
    s.protocol = "be";
    model->setSelected(s);
    MistClientStats stats;
    stats.ssid = "corp";
    stats.keyManagement = "/WPA2-PSK/CCMP";
    stats.band = "24";
    stats.channel = 6;
    stats.bssid = mac("02:aa:00:00:00:11");
    stats.apMAC = mac("02:aa:00:00:00:01");
    model->setSelectedStats(stats);
    // The stats win over the summary: band 24 on channel 6 replaces the summary's 5. The network
    // row takes WPA2-PSK out of the key management text, and the access point appears by address
    // because no names were set.
    EXPECT_EQ(model->chosenRows(), (Rows{{"Access point", "02:aa:00:00:00:01"},
                                         {"Network", "\u2068corp\u2069 (WPA2-PSK)"},
                                         {"Channel", "2.4 GHz ch 6"},
                                         {"BSSID", "02:aa:00:00:00:11"},
                                         {"MAC", "02:cc:00:00:00:01 (MLD?)"}}));
}

TEST_F(SearchFixture, AnotherSiteSearchesTheTextAgain) {
    mist->answer = [](const MistRequest& r) {
        if (isConnectedRead(r)) return std::string("[]");
        // Any device list asked for gets an empty answer, not client records.
        if (r.path.find("/stats/devices") != std::string::npos) return std::string("[]");
        return results({record("020000000001", r.path.find("/sites/t/") != std::string::npos ? "on t" : "on s", 100)});
    };
    search("phone");
    ASSERT_EQ(model->results().size(), 1u);
    model->chooseSite(MistSite{"t", "Other"});
    // The old site's results go at once, before any held work runs. The search for the new site
    // starts without the test calling runSearch().
    EXPECT_TRUE(model->results().empty());
    settle();
    ASSERT_EQ(model->results().size(), 1u);
    EXPECT_EQ(model->results()[0].hostname, "on t");
}

TEST_F(SearchFixture, StoppingTheFetchEndsTheWait) {
    model->choose(MistClientSummary(mac("02:cc:00:00:00:01")));
    EXPECT_EQ(model->problem(), "Reading the client from Mist.");
    ASSERT_TRUE(model->clientFetch());
    // Held separately so that the stop can still be seen on this fetch after the model has moved
    // on.
    const auto fetch = model->clientFetch();
    model->stopClientFetch();
    EXPECT_TRUE(fetch->stop_requested());
    // The wait is marked as over for this one client, named by its address.
    EXPECT_EQ(model->statsWaitOver(), mac("02:cc:00:00:00:01"));
    // A new choice cancels the running fetch.
    model->choose(MistClientSummary(mac("02:cc:00:00:00:02")));
    const auto second = model->clientFetch();
    model->choose(MistClientSummary(mac("02:cc:00:00:00:03")));
    EXPECT_TRUE(second->stop_requested());
    // A client without a name is written into the search field by its MAC.
    EXPECT_EQ(model->query(), "02:cc:00:00:00:03");
    settle();
}

} // namespace
} // namespace veltrane
