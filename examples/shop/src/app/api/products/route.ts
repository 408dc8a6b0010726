import { NextResponse } from "next/server";
import { z } from "zod";
import { Product, ProductList } from "./schemas";

const ProductSearch = z.object({
  q: z.string().max(80).optional(),
});

const NewProduct = z.object({
  name: z.string().min(1).max(120),
  priceCents: z.number().int().nonnegative(),
  tags: z.array(z.string()).optional(),
});

export async function GET(request: Request) {
  const { searchParams } = new URL(request.url);
  const { q } = ProductSearch.parse(Object.fromEntries(searchParams));
  const products = [{ id: "p-1", name: "Tea", priceCents: 450 }];
  return NextResponse.json(ProductList.parse(products.filter((p) => !q || p.name.includes(q))));
}

export async function POST(request: Request) {
  const product = NewProduct.parse(await request.json());
  return NextResponse.json(Product.parse({ id: "p-2", ...product }), { status: 201 });
}
