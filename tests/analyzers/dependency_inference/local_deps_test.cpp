#include "analyzers/dependency_inference/local_deps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

using Words = std::vector<std::string>;

TEST(IdentifierWords, SplitsCaseRunsAndSeparators) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"userProfileService", {"user", "profile", "service"}},
      {"user_repository.ts", {"user", "repository", "ts"}},
      {"XMLParser", {"xmlparser"}},
      {"getApi2Users", {"get", "api2", "users"}},
      {"payments-gateway", {"payments", "gateway"}},
      {"\xc3\xa9t\xc3\xa9", {"t"}},
      {"\xc3\xa9\xc3\xa8", {}},
      {"", {}},
      {"2fa", {"2fa"}},
      {"a\xffZ", {"a", "z"}},  // an ill-formed byte is a separator
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identifier_words(c.text), c.words) << c.text;
  }
}

TEST(IsDataAccessVerb, ExactlyTheThirteenVerbs) {
  for (const char* verb :
       {"get", "find", "list", "load", "read", "save", "send", "fetch", "write",
        "create", "delete", "remove", "update"}) {
    EXPECT_TRUE(is_data_access_verb(verb)) << verb;
  }
  for (const char* word : {"", "ge", "gets", "Get", "upsert", "updates"}) {
    EXPECT_FALSE(is_data_access_verb(word)) << word;
  }
}

TEST(TitleCaseWords, UpperCasesOnlyAsciiInitials) {
  EXPECT_EQ(title_case_words("local dependency"),
            (Words{"Local", "Dependency"}));
  EXPECT_EQ(title_case_words("  ab\tcD  \xc3\xa9x 9z"),
            (Words{"Ab", "CD", "\xc3\xa9x", "9z"}));
}

// A line is named for its module as a reader would name it: never for the
// file's extension nor for a function called in it, and two modules that
// differ only by their directory never share a line.
TEST(ClassifyLocalDependency, NamesAndCategories) {
  struct Case {
    const char* path;
    std::optional<LocalDependency> expected;
  };
  using K = DependencyKind;
  const Case cases[] = {
      // The stem's own words name the module.
      {"src/middleware/auth.ts",
       LocalDependency{"Auth", "middleware", K::Middleware}},
      {"src/repositories/userRepository.ts",
       LocalDependency{"User", "repository", K::Datastore}},
      {"src/repositories/user-repository.ts",
       LocalDependency{"User", "repository", K::Datastore}},
      {"app/services/user_service.py",
       LocalDependency{"User", "service", K::Service}},
      {"src/clients/stripeClient.ts",
       LocalDependency{"Stripe", "integration client", K::External}},
      {"src/clients/appClient.ts",
       LocalDependency{"App", "integration client", K::External}},
      {"src/services/loadUsers.ts",
       LocalDependency{"Load Users", "service", K::Service}},
      {"src\\services\\billing.ts",
       LocalDependency{"Billing", "service", K::Service}},
      {"services/app.service", LocalDependency{"App", "service", K::Service}},
      {"src/users/userRepo.ts",
       LocalDependency{"User", "repository", K::Datastore}},
      // Category words in capitals.
      {"SERVICES/Billing.ts",
       LocalDependency{"Billing", "service", K::Service}},
      {"src/MyDAO.ts", LocalDependency{"My", "repository", K::Datastore}},
      {"src/services/user-utils-service.ts",
       LocalDependency{"User Utils", "service", K::Service}},
      // Both a middleware and a repository word: the earlier category wins,
      // and only its own words leave the name.
      {"src/guards/repository.ts",
       LocalDependency{"Repository", "middleware", K::Middleware}},
      // A generic stem is named for its directory.
      {"src/services/index.ts",
       LocalDependency{"Services", "service", K::Service}},
      {"src/gateways/payments/index.ts",
       LocalDependency{"Payments", "integration client", K::External}},
      {"app/services/__init__.py",
       LocalDependency{"Services", "service", K::Service}},
      {"service/index.service",
       LocalDependency{"Service", "service", K::Service}},
      // A stem of category or role words only: the directory tells which.
      {"incident/service.py",
       LocalDependency{"Incident Service", "service", K::Service}},
      {"case/service.py",
       LocalDependency{"Case Service", "service", K::Service}},
      {"lib/tinybird/client.ts",
       LocalDependency{"Tinybird Client", "integration client", K::External}},
      {"lib/integrations/appsflyer/schema.ts",
       LocalDependency{"Appsflyer Schema", "integration client", K::External}},
      {"lib/integrations/segment/utils.ts",
       LocalDependency{"Segment Utils", "integration client", K::External}},
      {"utils/email/provider-types.ts",
       LocalDependency{"Email Provider Types", "integration client",
                       K::External}},
      {"src/services/service.ts",
       LocalDependency{"Service", "service", K::Service}},
      // ...unless it names a thing of its own.
      {"backend/database.ts",
       LocalDependency{"Database", "repository", K::Datastore}},
      {"app/api/dependencies/database.py",
       LocalDependency{"Database", "repository", K::Datastore}},
      // Nothing nameable is left anywhere.
      {"index.service",
       LocalDependency{"Local Dependency", "service", K::Service}},
      {"lib/db/index.js", std::nullopt},
      {"src/services/..", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_local_dependency(c.path), c.expected) << c.path;
  }
}

// Modules of one index that would share a line are told apart by their
// nearest directories, as few as it takes; the others keep their names.
TEST(LocalDependencyNames, TellsApartModulesOfTheSameName) {
  const std::vector<std::string_view> paths = {
      "lib/integrations/slack/transform.ts",
      "lib/integrations/segment/transform.ts",
      "lib/integrations/slack/oauth.ts",
      "a/x/clients/oauth.ts",
      "b/x/clients/oauth.ts",
      "backend/database.ts",
      "src/services/billing.ts",
      "lib/db/index.js",
  };
  const LocalDependencyNames names(paths);
  auto name = [&](std::string_view path) {
    std::optional<LocalDependency> local = names.classify(path);
    return local ? local->name : std::string("(none)");
  };
  EXPECT_EQ(name("lib/integrations/slack/transform.ts"), "Slack Transform");
  EXPECT_EQ(name("lib/integrations/segment/transform.ts"), "Segment Transform");
  // Only the names still shared take a further directory.
  EXPECT_EQ(name("lib/integrations/slack/oauth.ts"), "Slack Oauth");
  EXPECT_EQ(name("a/x/clients/oauth.ts"), "A X Oauth");
  EXPECT_EQ(name("b/x/clients/oauth.ts"), "B X Oauth");
  EXPECT_EQ(name("backend/database.ts"), "Database");
  EXPECT_EQ(name("src/services/billing.ts"), "Billing");
  EXPECT_EQ(name("lib/db/index.js"), "(none)");
  // A path outside the index is classified alone.
  EXPECT_EQ(name("incident/service.py"), "Incident Service");
}

}  // namespace
}  // namespace railvane
