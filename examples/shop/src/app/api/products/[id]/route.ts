import { NextResponse } from "next/server";

export async function GET(_request: Request, { params }: { params: { id: string } }) {
  return NextResponse.json({ id: params.id, name: "Tea", priceCents: 450 });
}

export async function DELETE(_request: Request, { params }: { params: { id: string } }) {
  return new NextResponse(null, { status: 204, headers: { "x-deleted": params.id } });
}
