from fastapi import FastAPI

from catalog.reviews import router as reviews_router

app = FastAPI(title="Catalog")


@app.get("/catalog/categories")
def list_categories() -> list[str]:
    return ["tea", "coffee"]


app.include_router(reviews_router, prefix="/catalog/reviews")
