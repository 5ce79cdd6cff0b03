// The Secret Service through libsecret: items carry the attributes "service" and "user" (and the
// schema name in "xdg:schema").
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/credentials.h"
#include "platform/process.h"

namespace vk::platform {

namespace {

const SecretSchema* schema() {
    // The schema name is part of every lookup, so that items of other programs that happen to carry
    // the same two attributes are neither read nor replaced.
    static const SecretSchema s = {"org.velkora.Credential",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

GHashTable* attributes(const std::string& service, const std::string& user) {
    GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(a, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(a, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
    return a;
}

std::string take_error(GError* e) {
    std::string text = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return text;
}

// Whether the session bus, through which the keyring is reached, may be looked for. GLib finds it
// through DBUS_SESSION_BUS_ADDRESS or the bus socket in the user's runtime folder; without either it
// runs `dbus-launch` from this process (X11's autolaunch), at every lookup: a fork of the whole
// program, which holds every thread of it, the window's included, while the program's memory map is
// copied (the longer, the larger the open project). Without `dbus-launch` on the search path that can
// only fail, and is not tried; with it, it is tried once: when it finds no bus, the session has none
// and the keyring is unavailable for this run.
Status session_bus() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return {};
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(run) / "bus", ec)) return {};
    }
    if (!found_on_search_path("dbus-launch"))
        return err("no session bus: DBUS_SESSION_BUS_ADDRESS is not set and dbus-launch is not installed");
    static std::mutex mutex;
    static std::optional<std::optional<std::string>> searched;  // the search's failure, if it failed
    std::lock_guard lk(mutex);
    if (!searched) {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus) g_object_unref(bus);  // GLib keeps the connection for libsecret
        searched = bus ? std::nullopt : std::optional<std::string>(take_error(error));
    }
    if (*searched) return err(**searched);
    return {};
}

class SecretServiceStore : public CredentialStore {
public:
    Result<std::optional<std::string>> read(const std::string& service, const std::string& user) override {
        if (auto bus = session_bus(); !bus) return std::move(bus).take_error();
        GError* error = nullptr;
        GHashTable* attrs = attributes(service, user);
        SecretValue* value = secret_service_lookup_sync(nullptr, schema(), attrs, nullptr, &error);
        g_hash_table_unref(attrs);
        if (error) {
            if (value) secret_value_unref(value);
            return err(take_error(error));
        }
        if (!value) return std::optional<std::string>();
        gsize len = 0;
        const gchar* bytes = secret_value_get(value, &len);
        std::string secret(bytes ? bytes : "", bytes ? len : 0);
        secret_value_unref(value);
        if (!g_utf8_validate_len(secret.data(), secret.size(), nullptr)) return err("stored value is not valid UTF-8");
        return std::optional<std::string>(std::move(secret));
    }

    Result<bool> remove(const std::string& service, const std::string& user) override {
        if (auto bus = session_bus(); !bus) return std::move(bus).take_error();
        GError* error = nullptr;
        GHashTable* attrs = attributes(service, user);
        gboolean removed = secret_password_clearv_sync(schema(), attrs, nullptr, &error);
        g_hash_table_unref(attrs);
        if (error) return err(take_error(error));
        return removed != FALSE;
    }

protected:
    Status store(const std::string& service, const std::string& user, const std::string& secret) override {
        if (auto bus = session_bus(); !bus) return bus;
        GError* error = nullptr;
        GHashTable* attrs = attributes(service, user);
        std::string label = service + " " + user;
        gboolean ok = secret_password_storev_sync(schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                  secret.c_str(), nullptr, &error);
        g_hash_table_unref(attrs);
        if (!ok || error) return err(take_error(error));
        return {};
    }
};

std::mutex& store_mutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<CredentialStore>& override_store() {
    static std::shared_ptr<CredentialStore> s;
    return s;
}

}  // namespace

std::shared_ptr<CredentialStore> credential_store() {
    std::lock_guard lk(store_mutex());
    if (override_store()) return override_store();
    static const std::shared_ptr<CredentialStore> desktop = std::make_shared<SecretServiceStore>();
    return desktop;
}

void set_credential_store_for_tests(std::shared_ptr<CredentialStore> store) {
    std::lock_guard lk(store_mutex());
    override_store() = std::move(store);
}

}  // namespace vk::platform
