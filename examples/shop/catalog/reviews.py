from fastapi import APIRouter, Depends
from pydantic import BaseModel, Field
from sqlalchemy.orm import Session

from catalog.database import get_session

router = APIRouter()


class ReviewIn(BaseModel):
    product_id: str
    stars: int = Field(ge=1, le=5)
    text: str | None = None


class Review(ReviewIn):
    id: int


@router.get("/{product_id}")
def list_reviews(product_id: str, limit: int = 20, session: Session = Depends(get_session)) -> list[Review]:
    return []


@router.post("/", status_code=201)
def create_review(review: ReviewIn, session: Session = Depends(get_session)) -> Review:
    return Review(id=1, **review.model_dump())
