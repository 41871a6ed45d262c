/*
 * Lists, fetches and creates users, one request per method. Only the single lookup puts a caller's
 * value into the path, so only there is escaping needed; creation sends its values in the body.
 */
#include "api/client.h"
#include "api/users.h"
#include "net/escape.h"

namespace api {

base::Result<std::vector<User>> Client::GetUsers() const {
  return call<std::vector<User>>("failed to get users", "GET", "/users");
}

base::Result<User> Client::GetUser(std::string_view userID) const {
  return call<User>("failed to get user", "GET", "/users/" + net::PathEscape(userID));
}

base::Result<User> Client::CreateUser(std::string_view auth0ID, std::string_view email,
                                      std::string_view name) const {
  const CreateUserRequest body{std::string(auth0ID), std::string(email), std::string(name)};
  return call<User>("failed to create user", "POST", "/users", body);
}

}  // namespace api
