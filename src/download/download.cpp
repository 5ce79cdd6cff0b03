#include "download/download.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "download/runtime_sources.h"
#include "lib/crypto_api.h"
#include "lib/curl_env.h"
#include "lib/file_io.h"
#include "platform/files.h"

namespace vk {

namespace {

constexpr long kBufferSize = 256 * 1024;
// Bounds the connection, and then every wait for more data, but not the whole transfer.
constexpr long kTimeoutSecs = 3600;
constexpr auto kReportEvery = std::chrono::milliseconds(400);
constexpr std::uint64_t kMiB = 1024 * 1024;

struct Transfer {
    std::filesystem::path dest;
    std::filesystem::path part;
    const AppHandlePtr* app = nullptr;
    const JobRun* run = nullptr;
    std::string event;
    std::string label;
    const CurlApi* api = nullptr;
    const CryptoApi* crypto = nullptr;
    CURL* curl = nullptr;

    bool body_started = false;  // status checked and the temporary file open
    platform::Fd fd;
    platform::FileId id;
    std::uint64_t written = 0;
    std::optional<std::uint64_t> total;
    std::chrono::steady_clock::time_point last_report;
    EVP_MD_CTX* sha = nullptr;
    std::uint64_t max_bytes = 0;
    bool current_at_start = false;  // the run was not already cancelled when the call began
    std::optional<std::string> failure;  // our own reason for stopping the transfer
    bool cancelled = false;
    bool oversized = false;

    ~Transfer() {
        if (sha) crypto->md_ctx_free(sha);
    }

    void close_file() { fd.reset(); }

    // Deletes the temporary file when it is still ours.
    void discard_file() {
        close_file();
        if (platform::names_file(part, id)) (void)platform::remove_file(part);
    }

    // Status check, destination folder and a fresh temporary file.
    bool begin_body() {
        body_started = true;
        long code = 0;
        api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || code > 299) {
            failure = "다운로드 실패: HTTP " + std::to_string(code);
            return false;
        }
        curl_off_t len = -1;
        if (api->easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
            total = static_cast<std::uint64_t>(len);
        // libcurl itself reads no further than a stated length; the artefact's size bounds the rest.
        if (total && *total > max_bytes) {
            too_big();
            return false;
        }
        if (dest.has_parent_path()) {
            if (auto made = make_folders(dest.parent_path()); !made) {
                failure = made.error();
                return false;
            }
        }
        // A new file rather than a truncated one: a run that was cancelled but has not stopped yet
        // keeps writing into its own (now unlinked) file, never into ours.
        if (auto removed = platform::remove_file(part, true); !removed) {
            failure = file_write_error(part, removed.error());
            return false;
        }
        auto made = platform::create_new_file(part, 0644);
        if (!made) {
            failure = file_write_error(part, made.error());
            return false;
        }
        fd = std::move(made->fd);
        id = made->id;
        sha = crypto->md_ctx_new();
        crypto->digest_init(sha, crypto->sha256(), nullptr);
        written = 0;
        last_report = std::chrono::steady_clock::now();
        return true;
    }

    void too_big() {
        oversized = true;
        failure = "다운로드 중 오류: 파일이 예상 크기(" + std::to_string(max_bytes / kMiB) + " MB)보다 큽니다.";
    }

    bool check_run() {
        if (run->current()) return true;
        cancelled = true;
        failure = CANCELLED_TEXT;
        return false;
    }

    void report() {
        std::string msg = label + " " + std::to_string(written / kMiB) + " / " +
                          (total ? std::to_string(*total / kMiB) : std::string("?")) + " MB";
        std::optional<double> pct;
        if (total) pct = static_cast<double>(written) / static_cast<double>(*total) * 100.0;
        emit_progress(*app, event, run->key, msg, pct);
    }

    std::size_t on_data(const char* data, std::size_t n) {
        if (!body_started && !begin_body()) return 0;
        if (!check_run()) return 0;
        // What grows past the artefact's size can never match its digest.
        if (written + n > max_bytes) {
            too_big();
            return 0;
        }
        if (auto st = platform::write_all(fd.get(), std::string_view(data, n)); !st) {
            failure = file_write_error(part, st.error());
            return 0;
        }
        crypto->digest_update(sha, data, n);
        written += n;
        auto now = std::chrono::steady_clock::now();
        if (now - last_report > kReportEvery) {
            last_report = now;
            report();
        }
        return n;
    }
};

std::size_t write_cb(char* data, std::size_t size, std::size_t nmemb, void* user) {
    return static_cast<Transfer*>(user)->on_data(data, size * nmemb);
}

// libcurl calls this at least once a second, also while nothing arrives: a cancelled run stops here,
// whether it waits for the server's answer or for more of the body. A run that was already cancelled
// when the call began still learns the answer's status first.
int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    bool waiting = !t->body_started && t->current_at_start;
    bool receiving = t->body_started && t->fd.get() >= 0;
    if ((waiting || receiving) && !t->check_run()) return 1;
    return 0;
}

std::string client_text(const CurlApi& api, CURLcode rc, const char* errbuf) {
    return errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc));
}

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& dest) {
    std::filesystem::path p = dest;
    p.replace_extension("part");
    return p;
}

std::string sha256_hex(const unsigned char* digest32) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (int i = 0; i < 32; ++i) {
        out += hex[digest32[i] >> 4];
        out += hex[digest32[i] & 15];
    }
    return out;
}

std::string sha256_of(std::string_view bytes) {
    Result<const CryptoApi*> crypto = crypto_api();
    if (!crypto) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    (*crypto)->digest(bytes.data(), bytes.size(), md, &len, (*crypto)->sha256(), nullptr);
    return sha256_hex(md);
}

Status download_file(std::string_view url, const std::filesystem::path& dest, const AppHandlePtr& app,
                     const JobRun& run, std::string_view event, std::string_view label,
                     std::string_view expected_sha256, std::uint64_t max_bytes) {
    if (url.size() < 8 || url.substr(0, 8) != "https://") return err("https 주소만 허용됩니다.");

    Result<const CurlApi*> loaded = curl_api();
    if (!loaded) return err("다운로드 실패: " + loaded.error());
    Result<const CryptoApi*> crypto = crypto_api();
    if (!crypto) return err("다운로드 실패: " + crypto.error());
    const CurlApi& api = **loaded;
    std::unique_ptr<CURL, decltype(api.easy_cleanup)> curl(api.easy_init(), api.easy_cleanup);
    if (!curl) return err(api.easy_strerror(CURLE_FAILED_INIT));

    Transfer t;
    t.dest = dest;
    t.part = part_path(dest);
    t.app = &app;
    t.run = &run;
    t.event = std::string(event);
    t.label = std::string(label);
    t.api = &api;
    t.crypto = *crypto;
    t.curl = curl.get();
    t.max_bytes = max_bytes;
    t.current_at_start = run.current();

    const std::string url_text(url);
    std::string proxy, no_proxy;
    const std::string extra_ca = runtime_sources().extra_ca_file;
    char errbuf[CURL_ERROR_SIZE] = {0};

    CURL* c = curl.get();
    api.easy_setopt(c, CURLOPT_URL, url_text.c_str());
    apply_transfer_defaults(api, c, "https", "https", proxy, no_proxy, &extra_ca);
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTimeoutSecs);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeoutSecs);
    api.easy_setopt(c, CURLOPT_BUFFERSIZE, kBufferSize);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_cb);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    api.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress_cb);
    api.easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = api.easy_perform(c);

    if (t.failure) {
        if (t.cancelled || t.oversized) t.discard_file();
        // Other failures leave a partial temporary file (if any) for the next attempt to replace.
        t.close_file();
        return err(*t.failure);
    }
    if (rc != CURLE_OK) {
        t.close_file();
        std::string text = client_text(api, rc, errbuf);
        if (t.body_started) return err("다운로드 중 오류: " + text);
        return err("다운로드 실패: " + text);
    }
    // An empty body never reached the data callback.
    if (!t.body_started && !t.begin_body()) {
        t.close_file();
        return err(*t.failure);
    }
    // The check before the read that finds the end of the body.
    if (!t.check_run()) {
        t.discard_file();
        return err(CANCELLED_TEXT);
    }
    if (auto st = platform::flush_to_disk(t.fd.get()); !st) {
        t.close_file();
        return err(file_write_error(t.part, st.error()));
    }
    if (auto st = platform::close_file(t.fd); !st) return err(file_write_error(t.part, st.error()));

    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    t.crypto->digest_final(t.sha, md, &md_len);
    if (sha256_hex(md) != expected_sha256) {
        t.discard_file();
        return err("다운로드 파일의 SHA-256 검증에 실패했습니다.");
    }
    // A later run of the same job (this one having been cancelled) may have taken the temporary
    // name over in the meantime: never move its file.
    if (!platform::names_file(t.part, t.id)) return err(CANCELLED_TEXT);
    if (auto moved = platform::rename_file(t.part, dest); !moved) return err(file_write_error(dest, moved.error()));
    return {};
}

}  // namespace vk
