// The tests' HTTP server itself: what a test puts on a path is what that path serves, the last
// put winning, while requests come in.
#include "update/local_server.hpp"

#include <gtest/gtest.h>

namespace qor::test {
namespace {

struct Got {
  int status = 0;
  std::string body;
};

Got get(LocalServer& server, const std::string& path) {
  httplib::Client client("127.0.0.1", server.port());
  auto result = client.Get(path.c_str());
  if (!result) return {};
  return {result->status, result->body};
}

TEST(LocalServer, TheLastPutOnAPathIsWhatItServes) {
  LocalServer server;
  server.put("/x", "first");
  EXPECT_EQ(get(server, "/x").body, "first");
  server.put("/x", "second");
  EXPECT_EQ(get(server, "/x").body, "second");
  server.put_status("/x", 503);
  EXPECT_EQ(get(server, "/x").status, 503);
  server.put("/x", "third");
  const Got third = get(server, "/x");
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.body, "third");
  EXPECT_EQ(server.hits("/x"), 4);
}

TEST(LocalServer, PathsNotPutGoToTheTestsOwnHandlers) {
  LocalServer server;
  server.http().Get("/own",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("own", "text/plain"); });
  server.put("/put", "put");
  EXPECT_EQ(get(server, "/own").body, "own");
  EXPECT_EQ(get(server, "/put").body, "put");
  EXPECT_EQ(get(server, "/neither").status, 404);
}

}  // namespace
}  // namespace qor::test
