/*
 * Loads extra CA certificates from a PEM file and adds them to an OpenSSL trust store.
 * FromEnvironment finds the path and load parses the file once. A failure there is kept in the
 * object and reported by AddTo, so a bundle is either unconfigured and empty, holds at least one
 * certificate, or holds an error.
 */
#include "net/ca_bundle.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/env.h"
#include "net/http_client.h"

namespace net {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

base::Result<std::string> readFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return base::Fail(std::error_code(errno, std::generic_category()).message());
  std::string content;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    content.append(buffer, got);
  // fread returns 0 both at the end of the file and on a failure; only ferror tells a cut-off read
  // from a complete one.
  if (std::ferror(file.get())) {
    return base::Fail(std::error_code(errno, std::generic_category()).message());
  }
  return content;
}

}  // namespace

CaBundle CaBundle::FromEnvironment() {
  const std::string path = base::GetEnvOrEmpty(std::string(kExtraCaBundleEnv));
  if (path.empty())
    return CaBundle();
  return load(path);
}

CaBundle CaBundle::load(const std::string& path) {
  CaBundle bundle;
  bundle.configured_ = true;
  const std::string what =
      fmt::format("the CA bundle \"{}\" named by {}", path, std::string_view(kExtraCaBundleEnv));
  auto content = readFile(path);
  if (!content) {
    bundle.error_ = base::Wrap(fmt::format("cannot read {}", what), content.error());
    return bundle;
  }
  // The BIO reads `content` in place, so `content` must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(content->data(), static_cast<int>(content->size())), &BIO_free);
  std::unique_ptr<STACK_OF(X509_INFO), void (*)(STACK_OF(X509_INFO)*)> infos(
      bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr,
      [](STACK_OF(X509_INFO) * list) { sk_X509_INFO_pop_free(list, X509_INFO_free); });
  if (infos) {
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
      // PEM files may also hold keys or CRLs, whose entries carry no certificate.
      if (info->x509 == nullptr)
        continue;
      // The list frees its certificates with itself, so the bundle needs its own reference to each
      // one it keeps.
      X509_up_ref(info->x509);
      bundle.certs_.emplace_back(info->x509);
    }
  }
  // Leave no parse error queued on this thread for libcurl to report later.
  ERR_clear_error();
  if (bundle.certs_.empty()) {
    bundle.error_ = base::Error(fmt::format("{} holds no PEM certificate", what));
  }
  return bundle;
}

base::Status CaBundle::AddTo(X509_STORE* store) const {
  if (error_)
    return base::Fail(*error_);
  // Stops at the first failure; certificates added before it stay in `store`.
  for (const auto& cert : certs_) {
    if (X509_STORE_add_cert(store, cert.get()) != 1) {
      ERR_clear_error();
      return base::Fail("cannot add the extra CA certificates to the trust store");
    }
  }
  return {};
}

}  // namespace net
