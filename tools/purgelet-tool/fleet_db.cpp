#include "fleet_db.h"

#include <algorithm>
#include <cstdlib>

namespace purgelet::tool::fleet {

namespace {

// The value after "password =" in a keyword/value string: quoted ('...' with \' and \\) or
// up to the next blank.
void KeywordPasswords(const std::string& text, std::vector<std::string>& found) {
    for (std::size_t at = text.find("password"); at != std::string::npos;
         at = text.find("password", at + 1)) {
        std::size_t i = at + 8;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '\'') {
            for (++i; i < text.size() && text[i] != '\''; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '&')
                value += text[i++];
        }
        found.push_back(value);
    }
}

// The password of a URI's user part ("postgresql://user:secret@host/db").
void UriPassword(const std::string& text, std::vector<std::string>& found) {
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return;
    const std::size_t start = scheme + 3;
    const std::size_t at = text.find('@', start);
    if (at == std::string::npos)
        return;
    const std::size_t colon = text.find(':', start);
    if (colon != std::string::npos && colon < at)
        found.push_back(text.substr(colon + 1, at - colon - 1));
}

// Whether libpq can read the connection string at all.
bool Readable(const std::string& conninfo) {
    char* why = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why);
    if (why != nullptr)
        PQfreemem(why);
    if (options == nullptr)
        return false;
    PQconninfoFree(options);
    return true;
}

// libpq's complaint about a string it cannot read quotes a piece of it, which may be part of
// a password it could not tell apart ("password=two words"): every quoted piece but the
// option names and a lone sign is masked.
std::string MaskQuoted(const std::string& message) {
    std::vector<std::string> keywords;
    if (PQconninfoOption* defaults = PQconndefaults()) {
        for (PQconninfoOption* option = defaults; option->keyword != nullptr; ++option)
            keywords.emplace_back(option->keyword);
        PQconninfoFree(defaults);
    }
    std::string masked;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = message.find('"', at);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : message.find('"', open + 1);
        if (close == std::string::npos)
            return masked + message.substr(at);
        const std::string piece = message.substr(open + 1, close - open - 1);
        const bool plain = piece.size() <= 1 ||
                           std::find(keywords.begin(), keywords.end(), piece) != keywords.end();
        masked += message.substr(at, open + 1 - at) + (plain ? piece : "********") + '"';
        at = close + 1;
    }
}

} // namespace

std::vector<std::string> SecretsOf(const std::string& conninfo) {
    std::vector<std::string> found;
    char* why = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &why)) {
        for (PQconninfoOption* option = options; option->keyword != nullptr; ++option)
            if (std::string(option->keyword) == "password" && option->val != nullptr)
                found.push_back(option->val);
        PQconninfoFree(options);
    }
    if (why != nullptr)
        PQfreemem(why);
    // Also as written: the parser's own complaints quote the string, not what it decoded.
    KeywordPasswords(conninfo, found);
    UriPassword(conninfo, found);
    std::erase_if(found, [](const std::string& secret) { return secret.empty(); });
    return found;
}

std::string OneLine(const std::string& message, const std::vector<std::string>& secrets) {
    std::string line;
    std::size_t start = 0;
    while (start <= message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos)
            end = message.size();
        std::string part = message.substr(start, end - start);
        part.erase(0, std::min(part.find_first_not_of(" \t"), part.size()));
        while (!part.empty() && (part.back() == ' ' || part.back() == '\r' || part.back() == '\t'))
            part.pop_back();
        if (!part.empty())
            line += (line.empty() ? "" : "; ") + part;
        start = end + 1;
    }
    for (const std::string& secret : secrets)
        for (std::size_t at = line.find(secret); at != std::string::npos;
             at = line.find(secret, at + 8))
            line.replace(at, secret.size(), "********");
    return line;
}

bool TResult::Ok() const {
    if (!result_)
        return false;
    const ExecStatusType status = PQresultStatus(result_.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string TResult::SqlState() const {
    const char* state = result_ ? PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr ? state : "";
}

long TResult::Affected() const {
    const char* count = result_ ? PQcmdTuples(result_.get()) : nullptr;
    return count != nullptr && *count != '\0' ? std::strtol(count, nullptr, 10) : 0;
}

bool TResult::IsNull(int row, int column) const {
    return !result_ || PQgetisnull(result_.get(), row, column) != 0;
}

std::string TResult::Text(int row, int column) const {
    return IsNull(row, column) ? std::string()
                               : std::string(PQgetvalue(result_.get(), row, column));
}

std::optional<std::string> TResult::Value(int row, int column) const {
    if (IsNull(row, column))
        return std::nullopt;
    return std::string(PQgetvalue(result_.get(), row, column));
}

TConnection::TConnection(const std::string& conninfo)
    : conn_(PQconnectdb(conninfo.c_str())), secrets_(SecretsOf(conninfo)) {
    if (!conn_) {
        error_ = "out of memory";
    } else if (PQstatus(conn_.get()) != CONNECTION_OK) {
        error_ = OneLine(PQerrorMessage(conn_.get()), secrets_);
        if (!Readable(conninfo))
            error_ = MaskQuoted(error_);
    } else {
        // Notices (a table that exists already) are not the tool's output.
        PQsetNoticeProcessor(
            conn_.get(), [](void*, const char*) {}, nullptr);
    }
}

namespace {

// libpq's parameter arrays: a null pointer for SQL NULL.
std::vector<const char*> Pointers(const TParams& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const TParam& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    return values;
}

} // namespace

void TConnection::Failed(const TResult& result) {
    if (!result.Ok())
        error_ = OneLine(PQerrorMessage(conn_.get()), secrets_);
}

TResult TConnection::Exec(const std::string& sql, const TParams& params) {
    const std::vector<const char*> values = Pointers(params);
    TResult result(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0));
    Failed(result);
    return result;
}

bool TConnection::Prepare(const std::string& name, const std::string& sql, int parameters) {
    TResult result(PQprepare(conn_.get(), name.c_str(), sql.c_str(), parameters, nullptr));
    Failed(result);
    return result.Ok();
}

TResult TConnection::ExecPrepared(const std::string& name, const TParams& params) {
    const std::vector<const char*> values = Pointers(params);
    TResult result(PQexecPrepared(conn_.get(), name.c_str(), static_cast<int>(values.size()),
                                  values.data(), nullptr, nullptr, 0));
    Failed(result);
    return result;
}

bool TConnection::Run(const std::string& sql) {
    return Exec(sql).Ok();
}

} // namespace purgelet::tool::fleet
