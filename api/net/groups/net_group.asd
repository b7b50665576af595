// sprax.net.NetGroup: membership of one peer-to-peer group reached through
// a NetConnection. The native half is zemplar::NetGroupObject and
// zemplar::NetGroupClass (net_group_object.h), a bridge to an older-model
// object whose native data is the core group (net/rtmp/connection/
// net_group.h); every forwarded operation reaches that group through invoke
// with the operation numbers below. The compiled half
// (net_group_compiled.cpp) shapes the arguments, checks the object ranges
// and turns status reports into events.

package sprax.net {

import sprax.events.EventDispatcher;

[native(cls="NetGroupClass", instance="NetGroupObject")]
public class NetGroup extends EventDispatcher {
    private static const kClose:uint = 0;
    private static const kPost:uint = 344;
    private static const kSendToNearest:uint = 345;
    private static const kSendToNeighbor:uint = 346;
    private static const kGetReceiveMode:uint = 347;
    private static const kSetReceiveMode:uint = 348;
    private static const kGetEstimatedMemberCount:uint = 349;
    private static const kGetNeighborCount:uint = 350;
    private static const kGetLocalCoverageFrom:uint = 353;
    private static const kGetLocalCoverageTo:uint = 354;
    private static const kGetReplicationStrategy:uint = 355;
    private static const kSetReplicationStrategy:uint = 356;
    private static const kUpdateHaveBlocks:uint = 357;
    private static const kUpdateWantBlocks:uint = 358;
    private static const kWriteRequestedBlock:uint = 359;
    private static const kDenyRequestedBlock:uint = 360;
    private static const kAddNeighbor:uint = 361;
    private static const kAddMemberHint:uint = 362;

    public function NetGroup(connection:NetConnection, groupspec:String);

    public function close():void;
    public function get replicationStrategy():String;
    public function set replicationStrategy(value:String):void;
    public function get receiveMode():String;
    public function set receiveMode(value:String):void;
    public function get estimatedMemberCount():Number;
    public function get neighborCount():Number;
    public function addHaveObjects(startIndex:Number, endIndex:Number):void;
    public function removeHaveObjects(startIndex:Number, endIndex:Number):void;
    public function addWantObjects(startIndex:Number, endIndex:Number):void;
    public function removeWantObjects(startIndex:Number, endIndex:Number):void;
    public function writeRequestedObject(requestID:int, object:Object):void;
    public function denyRequestedObject(requestID:int):void;
    public function post(message:Object):String;
    public function sendToNearest(message:Object, groupAddress:String):String;
    public function sendToNeighbor(message:Object, sendMode:String):String;
    public function sendToAllNeighbors(message:Object):String;
    public function addNeighbor(peerID:String):Boolean;
    public function addMemberHint(peerID:String):Boolean;
    private function onStatus(info:Object):void;

    [native] private function ctor(connection:NetConnection, groupspec:String):void;
    [native] public function get info():NetGroupInfo;
    [native] public function convertPeerIDToGroupAddress(peerID:String):String;
    [native] public function get localCoverageFrom():String;
    [native] public function get localCoverageTo():String;
    [native] private function invoke(index:uint, ...args):*;
    [native] private function invokeWithArgsArray(index:uint, args:Array):*;
}

}
