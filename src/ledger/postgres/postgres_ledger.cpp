// The ledger in a PostgreSQL database, through libpq, its tables in the schema the station names.
// The tables are made once, by CreateDatabaseLedger; unique keys on the serial number and on every
// MAC address (of either column) let the database itself refuse a second reservation, and every
// operation is one short transaction.

#include <libpq-fe.h>

#include <memory>
#include <string_view>
#include <vector>

#include "ledger/ledger_text.h"
#include "ledger/open_ledger.h"
#include "ledger/shown_location.h"

namespace kestrune {
namespace {

// The tables of a new ledger and the row with its ID ('@' stands for its schema). Made in one
// transaction: a second maker, or tables that are there already, make none.
constexpr const char* kCreateTables =
    "CREATE TABLE @kestrune_ledger (id text PRIMARY KEY, created_at bigint NOT NULL);"
    "CREATE TABLE @kestrune_identity ("
    " serial integer PRIMARY KEY, unique_id text NOT NULL,"
    " mac_a bigint NOT NULL UNIQUE, mac_b bigint NOT NULL UNIQUE,"
    " state text NOT NULL CHECK (state IN ('reserved', 'written', 'failed')),"
    " station text NOT NULL, changed_at bigint NOT NULL);"
    "CREATE TABLE @kestrune_mac ("
    " mac bigint PRIMARY KEY, serial integer NOT NULL REFERENCES @kestrune_identity(serial));"
    "CREATE TABLE @kestrune_run ("
    " seq bigserial PRIMARY KEY, record_id text NOT NULL UNIQUE, recorded_at bigint NOT NULL,"
    " station text NOT NULL, unique_id text NOT NULL, firmware text NOT NULL,"
    " device_type text NOT NULL, version text NOT NULL, firmware_date text NOT NULL,"
    " firmware_sha256 text NOT NULL, tool_version text NOT NULL,"
    " result text NOT NULL CHECK (result IN ('verified', 'failed', 'aborted')),"
    " reason text NOT NULL);";

constexpr const char* kTables[] = {"@kestrune_ledger", "@kestrune_identity", "@kestrune_mac",
                                   "@kestrune_run"};

// How often a reservation that met another one committing at the same moment is looked at again.
constexpr int kReserveAttempts = 3;

struct ResultFree {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

struct ConnectionFree {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionFree>;

bool Succeeded(const Result& result) {
  const ExecStatusType status = PQresultStatus(result.get());
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Another transaction took the same key first (or the two waited on each other).
bool MetAnotherWriter(const Result& result) {
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  const std::string code = state != nullptr ? state : "";
  return code == "23505" || code == "40P01" || code == "40001";
}

std::string Text(const Result& result, int row, int column) {
  return PQgetvalue(result.get(), row, column);
}

std::int64_t Number(const Result& result, int row, int column) {
  return std::stoll(Text(result, row, column));
}

// `sql` with its tables in `schema`: every '@' becomes the quoted schema name and a dot.
std::string InSchema(std::string_view sql, const std::string& schema) {
  std::string quoted = "\"";
  for (char c : schema) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\".";
  std::string text;
  for (char c : sql) text += c == '@' ? quoted : std::string(1, c);
  return text;
}

// A connection as every ledger operation wants it; null with `error` when the server refused.
Connection Connect(const std::string& uri, std::string& error) {
  // A server that does not answer ends in an error rather than a hanging station, unless the URI
  // sets its own time-out.
  const char* keys[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
  const char* values[] = {"10", uri.c_str(), "WIN1252", nullptr};
  Connection connection(PQconnectdbParams(keys, values, 1));
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    error = PQerrorMessage(connection.get());
    return nullptr;
  }
  // The server's notices are not for the operator.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  return connection;
}

// The client's texts may quote the URI (one it cannot parse, say): never its password.
std::string ErrorText(const char* text, const std::string& uri) {
  std::string error = WithoutLedgerPassword(text, uri);
  while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
  return error;
}

class PostgresLedger final : public Ledger {
 public:
  PostgresLedger(std::string uri, std::string schema, std::string expectedId)
      : m_uri(std::move(uri)), m_schema(std::move(schema)), m_expectedId(std::move(expectedId)) {}

  LedgerStatus Identify(std::string& ledgerId) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      ledgerId = m_id;
      return LedgerStatus::Ok;
    });
  }

  LedgerStatus Read(LedgerContents& contents) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      const Result identities = Exec(
          "SELECT serial, mac_a, mac_b, unique_id, state, station, changed_at FROM "
          "@kestrune_identity ORDER BY serial",
          {});
      const Result runs = Exec(
          "SELECT record_id, recorded_at, station, unique_id, firmware, device_type, version, "
          "firmware_date, firmware_sha256, tool_version, result, reason FROM @kestrune_run "
          "ORDER BY seq",
          {});
      if (!Succeeded(identities) || !Succeeded(runs)) return Failed(identities);
      contents = {};
      for (int row = 0; row < PQntuples(identities.get()); ++row) {
        LedgerEntry entry;
        entry.identity = IdentityAt(identities, row, 0);
        entry.state = StateFromName(Text(identities, row, 4)).value_or(ReservationState::Reserved);
        entry.station = Text(identities, row, 5);
        entry.time = Number(identities, row, 6);
        contents.identities.push_back(std::move(entry));
      }
      for (int row = 0; row < PQntuples(runs.get()); ++row) {
        contents.runs.push_back({Text(runs, row, 0), Number(runs, row, 1), Text(runs, row, 2),
                                 Text(runs, row, 3), Text(runs, row, 4), Text(runs, row, 5),
                                 Text(runs, row, 6), Text(runs, row, 7), Text(runs, row, 8),
                                 Text(runs, row, 9),
                                 VerdictFromName(Text(runs, row, 10)).value_or(RunVerdict::Failed),
                                 Text(runs, row, 11)});
      }
      return LedgerStatus::Ok;
    });
  }

  LedgerStatus ReservedSerials(std::vector<std::int32_t>& serials) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      const Result result = Exec("SELECT serial FROM @kestrune_identity ORDER BY serial", {});
      if (!Succeeded(result)) return Failed(result);
      serials.clear();
      for (int row = 0; row < PQntuples(result.get()); ++row) {
        serials.push_back(static_cast<std::int32_t>(Number(result, row, 0)));
      }
      return LedgerStatus::Ok;
    });
  }

  LedgerStatus Reserve(const LedgerIdentity& identity, const std::string& station,
                       std::int64_t time) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      LedgerStatus status = LedgerStatus::Unreachable;
      for (int attempt = 0; attempt < kReserveAttempts; ++attempt) {
        bool again = false;
        status = ReserveOnce(identity, station, time, again);
        if (!again) break;
      }
      return status;
    });
  }

  LedgerStatus Mark(std::int32_t serial, const std::string& uniqueId, ReservationState state,
                    std::int64_t time) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      const Result result = Exec(
          "UPDATE @kestrune_identity SET state = $3, changed_at = $4 WHERE serial = $1 AND "
          "unique_id = $2",
          {std::to_string(serial), uniqueId, StateName(state), std::to_string(time)});
      if (!Succeeded(result)) return Failed(result);
      if (std::string(PQcmdTuples(result.get())) != "1") {
        m_error = NoReservationText(serial, uniqueId);
        return LedgerStatus::Conflict;
      }
      return LedgerStatus::Ok;
    });
  }

  LedgerStatus AddRuns(const std::vector<RunRecord>& runs) override {
    return OnceMoreIfDropped([&] {
      if (!Ready()) return LedgerStatus::Unreachable;
      if (!Command("BEGIN")) return LedgerStatus::Unreachable;
      for (const RunRecord& run : runs) {
        const Result result = Exec(
            "INSERT INTO @kestrune_run (record_id, recorded_at, station, unique_id, firmware, "
            "device_type, version, firmware_date, firmware_sha256, tool_version, result, reason) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
            "ON CONFLICT (record_id) DO NOTHING",
            {run.recordId, std::to_string(run.time), run.station, run.uniqueId, run.firmwareFile,
             run.deviceType, run.version, run.firmwareDate, run.firmwareSha256, run.toolVersion,
             VerdictName(run.verdict), run.reason});
        if (!Succeeded(result)) return RolledBack(Failed(result));
      }
      return Command("COMMIT") ? LedgerStatus::Ok : LedgerStatus::Unreachable;
    });
  }

  std::string LastError() const override { return m_error; }

 private:
  LedgerStatus ReserveOnce(const LedgerIdentity& identity, const std::string& station,
                           std::int64_t time, bool& again) {
    if (!Command("BEGIN")) return LedgerStatus::Unreachable;
    const std::string serial = std::to_string(identity.serial);
    const std::string macA = std::to_string(identity.macA);
    const std::string macB = std::to_string(identity.macB);
    const Result holders = Exec(
        "SELECT serial, mac_a, mac_b, unique_id, NULL::bigint FROM @kestrune_identity "
        "WHERE serial = $1 UNION ALL "
        "SELECT i.serial, i.mac_a, i.mac_b, i.unique_id, m.mac FROM @kestrune_mac m "
        "JOIN @kestrune_identity i ON i.serial = m.serial WHERE m.mac IN ($2, $3)",
        {serial, macA, macB});
    if (!Succeeded(holders)) return RolledBack(Failed(holders));
    for (int row = 0; row < PQntuples(holders.get()); ++row) {
      const LedgerIdentity holder = IdentityAt(holders, row, 0);
      if (holder == identity) continue;
      m_error = holder.serial == identity.serial
                    ? SerialTakenText(holder)
                    : MacTakenText(static_cast<std::uint64_t>(Number(holders, row, 4)), holder);
      return RolledBack(LedgerStatus::Conflict);
    }
    const std::string changed = std::to_string(time);
    std::vector<std::pair<const char*, std::vector<std::string>>> steps;
    if (PQntuples(holders.get()) > 0) {
      steps.push_back(
          {"UPDATE @kestrune_identity SET state = 'reserved', station = $2, "
           "changed_at = $3 WHERE serial = $1",
           {serial, station, changed}});
    } else {
      steps.push_back(
          {"INSERT INTO @kestrune_identity (serial, mac_a, mac_b, unique_id, state, "
           "station, changed_at) VALUES ($1, $2, $3, $4, 'reserved', $5, $6)",
           {serial, macA, macB, identity.uniqueId, station, changed}});
      steps.push_back({"INSERT INTO @kestrune_mac (mac, serial) VALUES ($2, $1), ($3, $1)",
                       {serial, macA, macB}});
    }
    for (const auto& [sql, params] : steps) {
      const Result result = Exec(sql, params);
      if (Succeeded(result)) continue;
      again = MetAnotherWriter(result);
      return RolledBack(Failed(result));
    }
    if (Command("COMMIT")) return LedgerStatus::Ok;
    return LedgerStatus::Unreachable;
  }

  static LedgerIdentity IdentityAt(const Result& result, int row, int column) {
    return {static_cast<std::int32_t>(Number(result, row, column)),
            static_cast<std::uint64_t>(Number(result, row, column + 1)),
            static_cast<std::uint64_t>(Number(result, row, column + 2)),
            Text(result, row, column + 3)};
  }

  // A connection the server dropped since the last operation shows only when the next one fails:
  // that one is made once more, on a new connection, before the ledger counts as unreachable.
  // Every operation may run twice: a reservation or mark that went through is taken again by
  // the same device, and a run record sent twice is kept once.
  template <typename Operation>
  LedgerStatus OnceMoreIfDropped(Operation operation) {
    const bool wasConnected = m_connection != nullptr;
    const LedgerStatus status = operation();
    if (status != LedgerStatus::Unreachable || !wasConnected || !m_connection) return status;
    // The client may still call the connection good after the server closed it: reading from it
    // tells.
    if (PQstatus(m_connection.get()) == CONNECTION_OK && PQconsumeInput(m_connection.get()) != 0) {
      return status;
    }
    m_connection.reset();
    return operation();
  }

  // Connected to the ledger: its tables in place and its ID the one expected. A lost connection
  // is made anew.
  bool Ready() {
    if (m_connection && PQstatus(m_connection.get()) != CONNECTION_OK) m_connection.reset();
    if (!m_connection) {
      std::string error;
      m_connection = Connect(m_uri, error);
      if (!m_connection) {
        SetError(error.c_str());
        return false;
      }
      m_id.clear();
    }
    return !m_id.empty() || FindLedger();
  }

  // The ledger's tables and its ID; none is made here.
  bool FindLedger() {
    std::vector<std::string> tables;
    for (const char* table : kTables) tables.push_back(InSchema(table, m_schema));
    const Result found = Exec(
        "SELECT to_regclass($1) IS NOT NULL AND to_regclass($2) IS NOT NULL AND "
        "to_regclass($3) IS NOT NULL AND to_regclass($4) IS NOT NULL",
        tables);
    if (!Succeeded(found)) {
      Failed(found);
      return false;
    }
    if (Text(found, 0, 0) != "t") {
      m_error = NoLedgerText(Place());
      return false;
    }
    const Result id = Exec("SELECT id FROM @kestrune_ledger", {});
    if (!Succeeded(id)) {
      Failed(id);
      return false;
    }
    if (PQntuples(id.get()) != 1) {
      m_error = NotALedgerText(Place());
      return false;
    }
    if (!m_expectedId.empty() && Text(id, 0, 0) != m_expectedId) {
      m_error = OtherLedgerText(Place(), Text(id, 0, 0), m_expectedId);
      return false;
    }
    m_id = Text(id, 0, 0);
    return true;
  }

  std::string Place() const { return ShownLocation(m_uri) + " (Schema " + m_schema + ")"; }

  Result Exec(std::string_view sql, const std::vector<std::string>& params) {
    const std::string text = InSchema(sql, m_schema);
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    return Result(PQexecParams(m_connection.get(), text.c_str(), static_cast<int>(values.size()),
                               nullptr, values.data(), nullptr, nullptr, 0));
  }

  bool Command(const char* sql) {
    const Result result(PQexec(m_connection.get(), sql));
    if (Succeeded(result)) return true;
    Failed(result);
    return false;
  }

  LedgerStatus Failed(const Result& result) {
    SetError(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_connection.get()));
    return LedgerStatus::Unreachable;
  }

  void SetError(const char* text) { m_error = ErrorText(text, m_uri); }

  // Ends a transaction that failed.
  LedgerStatus RolledBack(LedgerStatus status) {
    const Result result(PQexec(m_connection.get(), "ROLLBACK"));
    return status;
  }

  std::string m_uri;
  std::string m_schema;
  std::string m_expectedId;
  Connection m_connection;
  std::string m_id;  // of the ledger found on this connection; empty until then
  std::string m_error;
};

}  // namespace

std::unique_ptr<Ledger> OpenDatabaseLedger(const std::string& uri, const std::string& schema,
                                           const std::string& expectedId, std::string&) {
  return std::make_unique<PostgresLedger>(uri, schema, expectedId);
}

LedgerStatus CreateDatabaseLedger(const std::string& uri, const std::string& schema,
                                  const std::string& ledgerId, std::string& error) {
  Connection connection = Connect(uri, error);
  if (!connection) {
    error = ErrorText(error.c_str(), uri);
    return LedgerStatus::Unreachable;
  }
  // The ID is ours, hexadecimal digits: it goes into the statement as it is.
  const std::string sql = "BEGIN;" + InSchema(kCreateTables, schema) + "INSERT INTO " +
                          InSchema("@kestrune_ledger", schema) + " VALUES ('" + ledgerId +
                          "', extract(epoch FROM now())::bigint);COMMIT;";
  const Result result(PQexec(connection.get(), sql.c_str()));
  if (Succeeded(result)) return LedgerStatus::Ok;
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  if (state != nullptr && std::string(state) == "42P07") {
    error = SomethingThereText(ShownLocation(uri) + " (Schema " + schema + ")");
    return LedgerStatus::Conflict;
  }
  error = ErrorText(PQresultErrorMessage(result.get()), uri);
  return LedgerStatus::Unreachable;
}

}  // namespace kestrune
