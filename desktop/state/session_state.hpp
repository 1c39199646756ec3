#pragma once
// Who is signed in: the application session, and the sessions of broker worker instances
// filed by key. The sign-in fills both; until then, and after a logout, nobody is signed in
// and the state files are those of the user "guest". Each part has its own lock, held for
// one copy or one change only, so no lock order arises.

#include <optional>
#include <string>
#include <unordered_map>

#include "desktop/domain/auth_dm/auth_dm.hpp"
#include "desktop/state/locked.hpp"

namespace vozira_kelvo::state {

using domain::auth_dm::BrokerInstanceKey;
using domain::auth_dm::Session;

class SessionState {
public:
    void set_vozira_kelvo_session(Session session) { app_session_.set(std::move(session)); }
    void clear_vozira_kelvo_session() { app_session_.set(std::nullopt); }
    std::optional<Session> get_vozira_kelvo_session() const { return app_session_.get(); }
    // The signed-in user's name, or none.
    std::optional<std::string> username() const {
        return app_session_.read([](const std::optional<Session>& s) -> std::optional<std::string> {
            if (!s) return std::nullopt;
            return s->username;
        });
    }

    void set_broker_instance_session(BrokerInstanceKey key, Session session) {
        broker_sessions_.update([&](Sessions& all) { all.insert_or_assign(std::move(key), std::move(session)); });
    }
    std::optional<Session> get_broker_instance_session(const BrokerInstanceKey& key) const {
        return broker_sessions_.read([&](const Sessions& all) -> std::optional<Session> {
            auto found = all.find(key);
            if (found == all.end()) return std::nullopt;
            return found->second;
        });
    }
    void remove_broker_instance_session(const BrokerInstanceKey& key) {
        broker_sessions_.update([&](Sessions& all) { all.erase(key); });
    }
    void clear_all_broker_instance_sessions() { broker_sessions_.set({}); }

private:
    using Sessions = std::unordered_map<BrokerInstanceKey, Session, domain::auth_dm::BrokerInstanceKeyHash>;
    Locked<std::optional<Session>> app_session_;
    Locked<Sessions> broker_sessions_;
};

}  // namespace vozira_kelvo::state
