#include "ledger/shown_location.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(ShownLocation, EveryPasswordBecomesStarsAndTheRestStays) {
  const struct {
    const char* where;
    const char* shown;
  } cases[] = {
      {"postgresql://station:s3cr%40t@db.line:5432/ledger?sslmode=verify-full",
       "postgresql://station:***@db.line:5432/ledger?sslmode=verify-full"},
      {"postgres://station:pw@h1,h2/db", "postgres://station:***@h1,h2/db"},
      {"postgresql://station@db/ledger?sslmode=require&password=pw&connect_timeout=5",
       "postgresql://station@db/ledger?sslmode=require&password=***&connect_timeout=5"},
      {"postgresql://u:a?password=b@db/x?password=c", "postgresql://u:***@db/x?password=***"},
      {"postgresql://station@db/ledger?passwordless=1",
       "postgresql://station@db/ledger?passwordless=1"},
      {"postgresql://db/ledger", "postgresql://db/ledger"},
      {"host=db password=pw dbname=ledger", "host=db password=*** dbname=ledger"},
      {"host=db password = 'p w\\'x' dbname=ledger", "host=db password = *** dbname=ledger"},
      {"/srv/line2/password=x/ledger.csv", "/srv/line2/password=x/ledger.csv"},
      {"\\\\fileserver\\production\\ledger.csv", "\\\\fileserver\\production\\ledger.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownLocation(c.where), c.shown) << c.where;
#ifndef _WIN32
  // The system's UTF-8 becomes the messages' Windows-1252.
  EXPECT_EQ(ShownLocation("/srv/Pr\xC3\xBC"
                          "fplatz/ledger.csv"),
            "/srv/Pr\xFC"
            "fplatz/ledger.csv");
#endif
}

// A client's error may quote the password as written or as it decoded it.
TEST(ShownLocation, ErrorTextsLoseThePasswordInEitherForm) {
  const std::string uri = "postgresql://station:s3cr%40t@db/ledger?password=q%zz";
  EXPECT_EQ(WithoutLedgerPassword(
                "invalid percent-encoded token: \"q%zz\"; auth s3cr@t; uri " + uri, uri),
            "invalid percent-encoded token: \"***\"; auth ***; uri postgresql://station:***@db/"
            "ledger?password=***");
  EXPECT_EQ(WithoutLedgerPassword("bad 'p w\\'x' and p w'x", "host=db password='p w\\'x'"),
            "bad *** and ***");
  EXPECT_EQ(WithoutLedgerPassword("nothing secret", "/srv/ledger.csv"), "nothing secret");
}

}  // namespace
}  // namespace kestrune
