// A whole run over a tree shaped like FastAPI's official project template
// (SQLModel models with Base / Create / Update / Public classes re-exported
// by a package, Annotated dependency aliases, form login, uploads): each
// route's contract is pinned as one digest line, and the dependencies that
// the aliases name are traced to the datastore they open.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analyzers/analysis.h"
#include "support/contract_digest.h"

namespace railvane {
namespace {

// Runs the full analysis anew for each caller. If the run fails, the failure is recorded and an
// empty map is returned, so the calling test goes on to its comparisons without reading a missing
// value.
ApiMap template_map() {
  const std::filesystem::path root =
      std::filesystem::path(RAILVANE_FIXTURES) / "fastapi" / "template";
  auto map = run_analysis(new_analysis_request(root));
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(map.has_value()) << map.error().message();
  return map.has_value() ? std::move(*map) : ApiMap{};
}

TEST(FastApiTemplate, ContractsAsFastApiServesThem) {
  const ApiMap map = template_map();
  // Contracts refer to schemas by id, so the digest needs the map's schemas to write out names and
  // fields.
  const testing::ContractDigest digest(map.schemas);
  std::vector<std::string> lines;
  for (const Endpoint& e : map.endpoints) {
    std::string line = e.method + " " + e.path;
    // A route without a contract still gets a line with its method and path, so it cannot drop out
    // of the comparison unseen.
    if (e.contract) line += " " + digest.contract(*e.contract);
    lines.push_back(line);
  }
  // In these lines "!" marks a required value and "?" a nullable one, parentheses hold the format,
  // angle brackets the enum values and square brackets an array element. Thus "limit=integer" is
  // neither required nor nullable. Fields are listed by name, not in source order. The comparison
  // covers order too, so a route that changes its place in the map fails the test.
  const std::vector<std::string> expected = {
      "GET /items query:limit=integer query:skip=integer "
      "200:ItemsPublic{count:integer!,data:[ItemPublic]!}",
      "POST /items body(json)!:ItemCreate{description:string?,title:string!} "
      "200:ItemPublic{description:string?,id:string(uuid)!,owner_id:string("
      "uuid)!,title:string!}",
      "GET /items/{id} path:id!=string(uuid) "
      "200:ItemPublic{description:string?,id:string(uuid)!,owner_id:string("
      "uuid)!,title:string!}",
      "PUT /items/{id} path:id!=string(uuid) "
      "body(json)!:ItemUpdate{description:string?,tags:object,title:string?} "
      "200:ItemPublic{description:string?,id:string(uuid)!,owner_id:string("
      "uuid)!,title:string!}",
      "DELETE /items/{id} path:id!=string(uuid) 204",
      "GET /items/{id}/message path:id!=string(uuid) "
      "200:Message{message:string!}",
      "POST /login/access-token "
      "200:Token{access_token:string!,token_type:string}",
      "POST /login/form header:user-agent=string? "
      "body(form)!:{password:string!,username:string!} "
      "200:Token{access_token:string!,token_type:string}",
      "POST /reset-password "
      "body(json)!:NewPassword{new_password:string!,token:string!} "
      "200:Message{message:string!}",
      "GET /users query:limit=integer query:role=string<admin|member> "
      "query:skip=integer 200:UsersPublic{count:integer!,data:[UserPublic]!}",
      "POST /users "
      "body(json)!:UserCreate{email:string(email)!,full_name:string?,is_active:"
      "boolean,password:string!,role:string<admin|member>} "
      "200:UserPublic{created_at:string(date-time)?,email:string(email)!,full_"
      "name:string?,id:string(uuid)!,is_active:boolean,role:string<admin|"
      "member>}",
      "PATCH /users/me "
      "body(json)!:UserUpdateMe{email:string(email)?,full_name:string?} "
      "200:UserPublic{created_at:string(date-time)?,email:string(email)!,full_"
      "name:string?,id:string(uuid)!,is_active:boolean,role:string<admin|"
      "member>}",
      "GET /utils/health-check 200:boolean",
      "POST /utils/test-email query:email_to!=string(email) "
      "201:Message{message:string!}",
      "POST /utils/upload body(multipart)!:{file:string(binary)!,note:string} "
      "200:Message{message:string!}",
  };
  // The lambda runs only on a mismatch. It prints the actual lines quoted and followed by commas,
  // in the form of the list above, so they can be compared or copied over directly.
  EXPECT_EQ(lines, expected) << [&] {
    std::string all;
    for (const std::string& line : lines) all += "\n      \"" + line + "\",";
    return all;
  }();
}

// What each route depends on: the dependencies its aliases and decorator
// name (and theirs in turn), and the datastore that get_db opens, reached
// through that dependency.
TEST(FastApiTemplate, DependenciesAreTraced) {
  const ApiMap map = template_map();
  // Joins three lists of the map by id: the endpoint with this method and path, the relations that
  // start from it, and the dependency each relation points to. Names are not made unique, so a
  // dependency related twice would appear twice and fail the comparison.
  auto names_of = [&](const std::string& method, const std::string& path) {
    std::string id;
    for (const Endpoint& e : map.endpoints) {
      if (e.method == method && e.path == path) id = e.id;
    }
    std::vector<std::string> names;
    for (const Relation& r : map.relations) {
      if (r.endpoint_id != id) continue;
      for (const Dependency& d : map.dependencies) {
        if (d.id != r.dependency_id) continue;
        std::string name = d.name;
        // Only evidence about tracing is added to the name. This tells a datastore reached through
        // another dependency from one that the route uses directly.
        for (const Evidence& evidence : r.evidence) {
          if (evidence.detail.starts_with("Traced through")) {
            name += " (" + evidence.detail + ")";
          }
        }
        names.push_back(name);
      }
    }
    // Sorting makes the result independent of the order of relations in the map. Capitals sort
    // before small letters, so "SQLModel" leads the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string through_get_db =
      " (Traced through the FastAPI dependency get_db)";
  // get_db is expected twice over: as a dependency of its own, and in the note on the datastore it
  // opens.
  EXPECT_EQ(
      names_of("PUT", "/items/{id}"),
      (std::vector<std::string>{"SQLModel" + through_get_db, "get_current_user",
                                "get_db", "reusable_oauth2"}));
  // The superuser check is listed together with get_current_user and what lies behind it, so the
  // whole chain is reported and not just the outermost name.
  EXPECT_EQ(names_of("GET", "/users"),
            (std::vector<std::string>{
                "SQLModel" + through_get_db, "get_current_active_superuser",
                "get_current_user", "get_db", "reusable_oauth2"}));
  // The form login has a header and a form body in its contract, but neither of them counts as a
  // dependency.
  EXPECT_EQ(names_of("POST", "/login/form"), std::vector<std::string>{});
  EXPECT_EQ(names_of("GET", "/utils/health-check"), std::vector<std::string>{});
}

}  // namespace
}  // namespace railvane
