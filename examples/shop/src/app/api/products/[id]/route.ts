import { NextResponse } from "next/server";
import { Product, ProductParams } from "../schemas";

type Context = { params: { id: string } };

export async function GET(_request: Request, context: Context) {
  const { id } = ProductParams.parse(context.params);
  return NextResponse.json(Product.parse({ id, name: "Tea", priceCents: 450 }));
}

export async function DELETE(_request: Request, { params }: { params: { id: string } }) {
  return new NextResponse(null, { status: 204, headers: { "x-deleted": params.id } });
}
