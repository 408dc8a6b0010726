from fastapi import FastAPI, Depends, Query
from .models import Item
from .deps import get_db
from .routers import router
app = FastAPI()
app.include_router(router, prefix="/api")

@app.post("/items", response_model=Item, status_code=201)
def create(item: Item, q: str = Query(None), db=Depends(get_db)):
    return item
