#pragma once

#include "api/credentials.h"
#include "base/error.h"

namespace s3 {

// Publishes a project's storage credentials in the process environment under the standard AWS
// names: AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_SESSION_TOKEN and AWS_ENDPOINT always (the
// endpoint also when empty), AWS_REGION only when the region is set (otherwise it keeps its
// earlier value).
//
// Nothing in this program reads credentials back from these variables: every storage client is
// given the credentials of the call it serves (NewClient, S3ClientPool::Initialize), so that two
// transfers of different projects never sign with each other's keys. The variables are written
// for tools that expect them; a later call for another project overwrites them for everyone.
//
// Threads: the five writes happen under one process-wide lock, so concurrent calls do not mix
// their values. Readers of the environment take no lock.
//
// Errors: "no credentials provided" for a null pointer, with the environment left unchanged.
base::Status SetCredentials(const api::S3Credentials* credentials);

}  // namespace s3
