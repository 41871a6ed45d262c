#include "net/default_client.h"

namespace net {

const HttpClient& DefaultClient() {
  // Never destroyed: requests on other threads may still run while static objects go away.
  static const HttpClient* client = new HttpClient();
  return *client;
}

}  // namespace net
