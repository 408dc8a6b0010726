from fastapi import APIRouter, Depends, FastAPI
from .deps import get_db
from .routers import items as items_router
import app.routers.items

app = FastAPI()
router = APIRouter(prefix="/items")


@router.get("/{item_id}")
async def read_item(item_id: int, db=Depends(get_db)):
    return db.query(item_id)


app.include_router(router, prefix="/v1")
