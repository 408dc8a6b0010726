// The annotation and marker forms of FastAPI's documentation, each with
// the contract FastAPI serves for it (its OpenAPI document): where the
// value is read, under which name, whether it is required, its schema, and
// the media type of the body.

#include <gtest/gtest.h>

#include <string>

#include "analyzers/contracts/python/fastapi_contract.h"
#include "python_test_support.h"
#include "support/contract_digest.h"

namespace railvane {
namespace {

using testing::add_py_import;
using testing::add_py_module;

// The resolver reads this Python as text; nothing runs it. Pet gathers the alias cases: Name and
// Ref are written in this module, Key and Tags come from app/types.py, and Loop names itself, so
// following it needs a stop. The pet row below expects integer behind Key, a list of Tag behind
// Tags and unknown for Loop.
constexpr const char* kModels =
    "class Role(str, Enum):\n"
    "    ADMIN = 'admin'\n"
    "    USER = 'user'\n"
    "class Level(IntEnum):\n"
    "    LOW = 1\n"
    "class Item(BaseModel):\n"
    "    name: str\n"
    "class User(BaseModel):\n"
    "    id: int\n"
    "from app.types import Key, Tags\n"
    "Name = Annotated[str, Field(min_length=3)]\n"
    "Ref = Annotated[Key, Doc('k')]\n"
    "Loop = Annotated[Loop, Doc('l')]\n"
    "class Pet(BaseModel):\n"
    "    id: Key\n"
    "    name: Name | None = None\n"
    "    ref: Ref\n"
    "    tags: Tags\n"
    "    loop: Loop\n";

// Aliases a model's fields name from another module; Tag is not imported
// where the model is.
constexpr const char* kTypes =
    "Key = Annotated[int, Field(gt=0)]\n"
    "class Tag(BaseModel):\n"
    "    label: str\n"
    "Tags = Annotated[list[Tag], Doc('t')]\n";

// The digest of the handler `h(parameters)` under `decorator`.
std::string digest(const std::string& parameters,
                   const std::string& decorator = "@router.post('/items')") {
  PyModuleIndex index;
  add_py_module(index, "app/types.py", kTypes);
  PyModule& models = add_py_module(index, "app/models.py", kModels);
  // The record must go on the module stored in the index, which is why add_py_module hands back a
  // reference. It gives Key and Tags the file they resolve to.
  add_py_import(models, {"Key", "Tags"}, "app/types.py");
  PyModule& routes =
      add_py_module(index, "app/routes.py",
                    "from app.models import Item, User, Role, Level, Pet\n"
                    "PageDep = Annotated[int, Query(ge=1)]\n"
                    "SessionDep = Annotated[Session, Depends(get_db)]\n" +
                        decorator + "\ndef h(" + parameters + "):\n  pass\n");
  add_py_import(routes, {"Item", "User", "Role", "Level", "Pet"},
                "app/models.py");
  DiscoveredRoute route;
  // This template, not the decorator's '/items', makes a parameter a path one: "item_id: int" is
  // expected under path, "q: str" under query.
  route.endpoint.path = "/items/{item_id}";
  route.endpoint.sources.push_back({"app/routes.py", 4, 1});
  route.handler_file = testing::py_module_path("app/routes.py");
  route.handler_symbols.push_back("h");
  const ContractResolution r = resolve_fastapi_contract(route, index);
  // A missing contract becomes the empty string, so a row whose parameters are all dropped
  // compares like the others.
  if (!r.contract) return "";
  // The contract names its schemas by id, so the digest gets the merged list; r.schemas alone
  // would lack the shared ones.
  return testing::ContractDigest(testing::produced_schemas(r))
      .contract(*r.contract);
}

// An expected string gives the location, the name, "!" when the value is required, then "=" and
// the type. For a body the "!" follows the media type, and inside braces it follows each required
// property. So "query:q!=string" is a required query string, and "{item:Item!,user:User}" requires
// item but not user.
TEST(FastApiForms, ParametersAsFastApiServesThem) {
  struct Case {
    std::string parameters;
    std::string expected;
  };
  // A lone model is the body itself, but embed=True or a second body parameter turns the body into
  // an object with one property per parameter. That object stays required while one of them is:
  // Item with an optional User gives "body(json)!", and a lone optional file gives
  // "body(multipart)". A file among form fields makes the whole body multipart.
  const Case cases[] = {
      // Path and query, plain and with markers.
      {"item_id: int", "path:item_id!=integer"},
      {"item_id: int = Path(title='id')", "path:item_id!=integer"},
      {"q: str", "query:q!=string"},
      {"q: str = None", "query:q=string"},
      {"q: Optional[str]", "query:q=string?"},
      {"q: str = Query(...)", "query:q!=string"},
      {"q: str = Query()", "query:q!=string"},
      {"q: str = Query(default=..., min_length=3)", "query:q!=string"},
      {"q: str = Query(None)", "query:q=string"},
      {"q: int = Query(default=10)", "query:q=integer"},
      {"q: Optional[str] = Query(None, alias='item-query')",
       "query:item-query=string?"},
      {"q: Annotated[str, Query(max_length=5)]", "query:q!=string"},
      {"q: Annotated[str, Query()] = 'x'", "query:q=string"},
      {"tags: List[str] = Query([])", "query:tags=[string]"},
      {"page: PageDep", "query:page!=integer"},
      // Scalars of every kind stay in the query; Enum members are values.
      {"role: Role", "query:role!=string<admin|user>"},
      {"level: Level = Level.LOW", "query:level=integer<1>"},
      {"at: datetime.time", "query:at!=string(time)"},
      {"raw: Any = None", "query:raw=unknown"},
      // Unannotated parameters with a literal default.
      {"page=1, q=None, flag=True",
       "query:page=integer query:q=unknown "
       "query:flag=boolean"},
      // Headers and cookies.
      {"user_agent: str = Header(None)", "header:user-agent=string"},
      {"x_token: Annotated[str, Header()]", "header:x-token!=string"},
      {"strange_header: str = Header(None, convert_underscores=False)",
       "header:strange_header=string"},
      {"ads_id: str = Cookie(None)", "cookie:ads_id=string"},
      {"session: str = Cookie(...)", "cookie:session!=string"},
      // JSON bodies.
      {"item: Item", "body(json)!:Item{name:string!}"},
      // A field typed by an alias takes the alias's type, read where the
      // alias is written; aliases naming each other end unknown.
      {"pet: Pet",
       "body(json)!:Pet{id:integer!,name:string?,ref:integer!,tags:[Tag]!,"
       "loop:unknown!}"},
      {"item: Optional[Item] = None", "body(json):Item{name:string!}"},
      {"items: List[Item]", "body(json)!:[Item]"},
      {"item: Union[Item, User]", "body(json)!:Item|User"},
      {"q: Union[int, str] = 0", "query:q=integer|string"},
      {"item: Union[Item, Elsewhere]", "body(json)!:Item|unknown"},
      {"data: Dict[str, int]", "body(json)!:object"},
      {"importance: int = Body(...)", "body(json)!:integer"},
      {"item: Item = Body(embed=True)", "body(json)!:{item:Item!}"},
      {"item: Annotated[Item, Body(embed=True)]", "body(json)!:{item:Item!}"},
      {"item: Item, user: User, importance: int = Body(gt=0)",
       "body(json)!:{item:Item!,user:User!,importance:integer!}"},
      {"item: Item, user: Optional[User] = None",
       "body(json)!:{item:Item!,user:User}"},
      {"item_id: int, item: Item, q: Union[str, None] = None",
       "path:item_id!=integer query:q=string body(json)!:Item{name:string!}"},
      // Forms and files.
      {"username: str = Form(...), password: str = Form()",
       "body(form)!:{username:string!,password:string!}"},
      {"username: Annotated[str, Form()], remember: bool = Form(False)",
       "body(form)!:{username:string!,remember:boolean}"},
      {"file: bytes = File(...)", "body(multipart)!:{file:string(binary)!}"},
      {"file: UploadFile", "body(multipart)!:{file:string(binary)!}"},
      {"files: List[UploadFile], note: str = Form(None)",
       "body(multipart)!:{files:[string(binary)]!,note:string}"},
      {"file: Optional[UploadFile] = File(None)",
       "body(multipart):{file:string(binary)?}"},
      // Dependencies and injected objects are no part of the contract.
      {"session: SessionDep, request: Request, q: int = 0", "query:q=integer"},
      {"db: Session = Depends(get_db), scopes: SecurityScopes = None", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digest(c.parameters), c.expected) << c.parameters;
  }
}

TEST(FastApiForms, ResponsesAsFastApiServesThem) {
  struct Case {
    std::string decorator;
    std::string returns;
    std::string expected;
  };
  // The schema comes from response_model or from the return annotation, and the status is 200
  // unless the decorator gives one. A 204 row expects the bare status with no schema, whether
  // written as a number or as status.HTTP_204_NO_CONTENT. A return type of Any with no declared
  // status leaves nothing to report.
  const Case cases[] = {
      {"@router.get('/items', response_model=List[Item])", "", "200:[Item]"},
      {"@router.get('/items')", " -> list[Item]", "200:[Item]"},
      {"@router.post('/items', status_code=201)", " -> Item",
       "201:Item{name:string!}"},
      {"@router.delete('/items/{item_id}', status_code=204)", "", "204"},
      {"@router.delete('/x', status_code=status.HTTP_204_NO_CONTENT)",
       " -> None", "204"},
      {"@router.get('/x', response_model=Role)", "", "200:string<admin|user>"},
      {"@router.get('/x', response_model=Dict[str, Item])", "", "200:object"},
      {"@router.get('/x')", " -> Any", ""},
  };
  for (const Case& c : cases) {
    // Each row gets its own index because the routes text differs. The app/types.py module is not
    // added here, so rows should keep to classes such as Item and Role that need no alias from it.
    PyModuleIndex index;
    add_py_module(index, "app/models.py", kModels);
    PyModule& routes =
        add_py_module(index, "app/routes.py",
                      "from app.models import Item, Role\n" + c.decorator +
                          "\ndef h()" + c.returns + ":\n  pass\n");
    add_py_import(routes, {"Item", "Role"}, "app/models.py");
    // No source position is set, so the handler has to be found from its file and symbol alone.
    DiscoveredRoute route;
    route.endpoint.path = "/x";
    route.handler_file = testing::py_module_path("app/routes.py");
    route.handler_symbols.push_back("h");
    const ContractResolution r = resolve_fastapi_contract(route, index);
    const std::string got =
        r.contract ? testing::ContractDigest(testing::produced_schemas(r))
                         .contract(*r.contract)
                   : "";
    EXPECT_EQ(got, c.expected) << c.decorator << c.returns;
  }
}

}  // namespace
}  // namespace railvane
