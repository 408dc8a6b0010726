import { NextResponse } from "next/server";
import { Item } from "@/lib/schemas";
import { prisma } from "../../../../lib/db";
export async function GET(req: Request, { params }: { params: { id: string } }) {
  return NextResponse.json(await prisma.item.findUnique({ where: { id: params.id } }));
}
export async function POST(request: Request) {
  const body = Item.parse(await request.json());
  return NextResponse.json(body, { status: 201 });
}
