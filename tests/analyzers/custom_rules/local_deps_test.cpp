/*
 * Checks how a module path, with an optional hint, becomes a named and categorised local
 * dependency. Three tests pin down text helpers: splitting an identifier into lower-case words,
 * recognising data access verbs, and capitalising words. The last one runs whole paths through the
 * classifier, whose names show the same splitting and capitalising. Each test is a table of inputs
 * and expected results and keeps no state, so they can run in any order.
 */
#include "analyzers/custom_rules/local_deps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace railvane {
namespace {

using Words = std::vector<std::string>;

// A new word starts where a capital follows a lower-case letter or a digit, so getApi2Users gives
// get, api2, users. A run of capitals is not split, which leaves XMLParser as one word. Bytes
// outside ASCII separate words and are dropped.
TEST(IdentifierWords, SplitsCaseRunsAndSeparators) {
  struct Case {
    const char* text;
    Words words;
  };
  // A hex escape takes in all hex digits that follow it. These strings work because t and Z are
  // none; a letter from a to f there would become part of the escape.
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

// The match is exact and case-sensitive, so "Get" and "gets" fail. Words from identifier_words are
// already lower case.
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

// The rest of a word is left alone, so cD becomes CD. A word that starts with a digit or a
// non-ASCII byte passes through unchanged.
TEST(TitleCaseWords, UpperCasesOnlyAsciiInitials) {
  EXPECT_EQ(title_case_words("local dependency"),
            (Words{"Local", "Dependency"}));
  EXPECT_EQ(title_case_words("  ab\tcD  \xc3\xa9x 9z"),
            (Words{"Ab", "CD", "\xc3\xa9x", "9z"}));
}

TEST(ClassifyLocalDependency, NamesAndCategories) {
  struct Case {
    const char* path;
    std::optional<std::string_view> hint;
    std::optional<LocalDependency> expected;
  };
  using K = DependencyKind;
  // For userRepository.ts the category word and the extension are left out, and User remains. For
  // services/index.ts nothing nameable is left in the path, so the hint getUsers supplies Users
  // once its verb is gone; without a hint the extension ends up as the name, Ts.
  const Case cases[] = {
      {"src/middleware/auth.ts", std::nullopt,
       LocalDependency{"Auth", "middleware", K::Middleware}},
      {"src/repositories/userRepository.ts", std::nullopt,
       LocalDependency{"User", "repository", K::Datastore}},
      {"app/services/user_service.py", std::nullopt,
       LocalDependency{"User", "service", K::Service}},
      {"src/clients/stripeClient.ts", std::nullopt,
       LocalDependency{"Stripe", "integration client", K::External}},
      {"src/services/index.ts", "getUsers",
       LocalDependency{"Users", "service", K::Service}},
      {"src/services/index.ts", std::nullopt,
       LocalDependency{"Ts", "service", K::Service}},
      {"src/services/service.ts", std::nullopt,
       LocalDependency{"Ts", "service", K::Service}},
      {"lib/db/index.js", std::nullopt, std::nullopt},
      {"src/gateways/payments/index.ts", std::nullopt,
       LocalDependency{"Ts", "integration client", K::External}},
      {"src/gateways/payments/index.ts", "charge",
       LocalDependency{"Charge", "integration client", K::External}},
      // Both a middleware and a repository word: the earlier category wins,
      // and only its own words leave the name.
      {"src/guards/repository.ts", std::nullopt,
       LocalDependency{"Repository", "middleware", K::Middleware}},
      // Verbs and generic words only: the hint yields nothing.
      {"src/services/index.ts", "getDefault",
       LocalDependency{"Ts", "service", K::Service}},
      // Only the path candidate drops src/app/lib; only the hint drops verbs.
      {"src/clients/appClient.ts", std::nullopt,
       LocalDependency{"App", "integration client", K::External}},
      {"src/services/loadUsers.ts", std::nullopt,
       LocalDependency{"Load Users", "service", K::Service}},
      {"src/services/index.ts", "getUser",
       LocalDependency{"User", "service", K::Service}},
      {"src\\services\\billing.ts", std::nullopt,
       LocalDependency{"Billing", "service", K::Service}},
      {"services/app.service", std::nullopt,
       LocalDependency{"App", "service", K::Service}},
      // Nothing nameable is left anywhere.
      {"service/index.service", std::nullopt,
       LocalDependency{"Local Dependency", "service", K::Service}},
      {"src/services/..", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"/", std::nullopt, std::nullopt},
      {"src/users/userRepo.ts", std::nullopt,
       LocalDependency{"User", "repository", K::Datastore}},
  };
  // An expected std::nullopt means that the path has no category at all. That differs from the
  // "Local Dependency" entry, where the category is known and just the name is missing.
  for (const Case& c : cases) {
    EXPECT_EQ(classify_local_dependency(c.path, c.hint), c.expected)
        << c.path << " hint " << c.hint.value_or("(none)");
  }
}

}  // namespace
}  // namespace railvane
