#pragma once

#include "api/credentials.h"
#include "base/error.h"

namespace s3 {

// Checks that a transfer or listing was given credentials before it makes a client for them.
//
// Nothing is published: every storage client is given the credentials of the call it serves
// (NewClient, S3ClientPool::Initialize), so two transfers of different projects never sign with
// each other's keys, and the process environment never holds a key, secret or session token that
// a child process would inherit (or that a setenv would race other threads' getenv for).
//
// Errors: "no credentials provided" for a null pointer. Callers wrap it as "failed to set
// credentials: %w", the text users and logs have always seen.
base::Status RequireCredentials(const api::S3Credentials* credentials);

}  // namespace s3
