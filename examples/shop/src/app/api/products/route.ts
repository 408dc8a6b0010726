import { NextResponse } from "next/server";
import { z } from "zod";

const NewProduct = z.object({
  name: z.string().min(1).max(120),
  priceCents: z.number().int().nonnegative(),
  tags: z.array(z.string()).optional(),
});

export async function GET() {
  return NextResponse.json([{ id: "p-1", name: "Tea", priceCents: 450 }]);
}

export async function POST(request: Request) {
  const product = NewProduct.parse(await request.json());
  return NextResponse.json({ id: "p-2", ...product }, { status: 201 });
}
